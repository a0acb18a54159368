#pragma once
#include <string>
#include <string_view>

namespace platform::win32 {

// Windows' wide text is UTF-16. Neither direction fails: an unpaired surrogate, or an ill-formed
// UTF-8 sequence, becomes U+FFFD.
std::string utf16_to_utf8(std::wstring_view text);
std::wstring utf8_to_utf16(std::string_view text);

}  // namespace platform::win32
