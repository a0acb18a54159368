#pragma once
#include <memory>

#include "platform/credential_store.h"

namespace platform::win32 {

// Secrets as generic credentials of the signed-in Windows user, kept on this machine.
std::shared_ptr<CredentialStore> make_credential_manager_store();

}  // namespace platform::win32
