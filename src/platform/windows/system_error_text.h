#pragma once
#include <cstdint>
#include <string>

namespace platform::win32 {

// How a Windows error code (GetLastError) is told to the user: the system's message and the code's
// HRESULT, "Element not found. (0x80070490)"; the HRESULT alone when the system has no message.
std::string system_error_text(std::uint32_t code);

}  // namespace platform::win32
