#include "platform/windows/system_error_text.h"

#include <cstdio>

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace platform::win32 {

std::string system_error_text(std::uint32_t code) {
    char hresult[16];
    std::snprintf(hresult, sizeof hresult, "0x%08lX", static_cast<unsigned long>(HRESULT_FROM_WIN32(code)));

    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view message(buffer, buffer ? length : 0);
    // System messages end with a line break, which would split the sentence the text sits in.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.remove_suffix(1);
    std::string text = message.empty() ? std::string(hresult) : utf16_to_utf8(message) + " (" + hresult + ")";
    if (buffer)
        LocalFree(buffer);
    return text;
}

}  // namespace platform::win32
