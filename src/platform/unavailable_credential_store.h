#pragma once
#include "platform/credential_store.h"

namespace platform {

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
