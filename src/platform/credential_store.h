/*
 * An interface for reading, writing and removing a secret per target name, each able to fail;
 * CredentialStoreState holds one shared implementation.
 */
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

}  // namespace platform
