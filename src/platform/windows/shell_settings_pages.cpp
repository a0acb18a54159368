#include "platform/windows/shell_settings_pages.h"

#include "platform/registry.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace platform::win32 {
namespace {

bool is_media_settings_page(std::string_view page) {
    for (std::string_view kind : {"microphone", "camera", "notifications"})
        if (media_settings_page(kind) == page)
            return true;
    return false;
}

void shell_open(const std::wstring& address) {
    // Not waited for; a page the system cannot open is not the caller's concern.
    (void)ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

class ShellSettingsPages final : public SettingsPages {
public:
    explicit ShellSettingsPages(AddressLauncher launch) : m_launch(launch ? std::move(launch) : shell_open) {}

    void open(std::string_view page) override {
        if (is_media_settings_page(page))
            m_launch(utf8_to_utf16(page));
    }

private:
    AddressLauncher m_launch;
};

const InstallerRegistration kInstall([](shell::App& app) {
    app.manage<SettingsPagesState>(SettingsPagesState{make_settings_pages()});
});

}  // namespace

std::shared_ptr<SettingsPages> make_settings_pages(AddressLauncher launch) {
    return std::make_shared<ShellSettingsPages>(std::move(launch));
}

}  // namespace platform::win32
