#include "platform/windows/credential_manager_store.h"

#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "platform/registry.h"
#include "platform/windows/system_error_text.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

namespace platform::win32 {
namespace {

class CredentialManagerStore final : public CredentialStore {
public:
    core::Result<std::optional<std::string>> read(const std::string& target) override {
        const std::wstring name = utf8_to_utf16(target);
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NOT_FOUND)
                return std::optional<std::string>();
            return core::fail("CredReadW failed: " + system_error_text(error));
        }
        std::string text;
        if (credential->CredentialBlob && credential->CredentialBlobSize > 0)
            text = core::to_valid_utf8(std::string_view(
                reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize));
        CredFree(credential);
        return std::optional<std::string>(std::move(text));
    }

    core::Result<void> write(const std::string& target, const std::string& secret) override {
        std::wstring name = utf8_to_utf16(target);
        std::vector<BYTE> blob(secret.begin(), secret.end());
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        const BOOL written = CredWriteW(&credential, 0);
        const DWORD error = written ? ERROR_SUCCESS : GetLastError();
        // The copy holds the secret; leave nothing of it in freed memory.
        if (!blob.empty())
            SecureZeroMemory(blob.data(), blob.size());
        if (!written)
            return core::fail("CredWriteW failed: " + system_error_text(error));
        return {};
    }

    // Nothing stored is what a removal wants, so "not found" is success.
    core::Result<void> remove(const std::string& target) override {
        const std::wstring name = utf8_to_utf16(target);
        if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NOT_FOUND)
                return core::fail("CredDeleteW failed: " + system_error_text(error));
        }
        return {};
    }
};

const InstallerRegistration kInstall([](shell::App& app) {
    app.manage<CredentialStoreState>(CredentialStoreState{make_credential_manager_store()});
});

}  // namespace

std::shared_ptr<CredentialStore> make_credential_manager_store() {
    return std::make_shared<CredentialManagerStore>();
}

}  // namespace platform::win32
