#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual core::Result<std::optional<std::string>> read(const std::string& target) = 0;
    virtual core::Result<void> write(const std::string& target, const std::string& secret) = 0;
    virtual core::Result<void> remove(const std::string& target) = 0;
};

struct CredentialStoreState {
    std::shared_ptr<CredentialStore> store;
};

// What the program uses when no real store was installed (no desktop build, or a test without a
// fake): every call fails, so nothing secret is ever kept anywhere else.
class UnavailableCredentialStore final : public CredentialStore {
public:
    static constexpr const char* kText = "No credential store is available.";
    core::Result<std::optional<std::string>> read(const std::string&) override { return core::fail(kText); }
    core::Result<void> write(const std::string&, const std::string&) override { return core::fail(kText); }
    core::Result<void> remove(const std::string&) override { return core::fail(kText); }
};

}  // namespace platform
