#pragma once
#include <cstdint>
#include <span>

namespace embedded {
// The application icon: 512 x 512 RGBA PNG, also the tray icon.
std::span<const std::uint8_t> app_icon_png();
}  // namespace embedded
