#pragma once
#include <memory>

#include "platform/credential_store.h"

namespace platform::linux_desktop {

// Generic secrets in the Secret Service (gnome-keyring, KWallet...) keyed by their target.
std::shared_ptr<CredentialStore> make_secret_credential_store();

}  // namespace platform::linux_desktop
