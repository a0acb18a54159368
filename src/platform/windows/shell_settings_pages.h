#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/settings_pages.h"

namespace platform::win32 {

// Starts an address with the shell; the default is ShellExecuteW's "open".
using AddressLauncher = std::function<void(const std::wstring& address)>;

// Opens the settings pages of media_settings_page through the shell. Any other address is refused,
// so nothing but those pages can ever be started through it.
std::shared_ptr<SettingsPages> make_settings_pages(AddressLauncher launch = {});

}  // namespace platform::win32
