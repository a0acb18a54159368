#pragma once
#include <array>
#include <filesystem>

namespace host {

// Data folders of the program's older names, adopted in this order.
inline constexpr std::array<const char*, 2> LEGACY_IDENTIFIERS = {"com.fenmarch.brannovale",
                                                                  "com.brannovale.app"};

// When `data_dir` does not exist, moves the first older sibling folder that exists into its place.
// The outcome of the move is not looked at and no later folder is tried. Nothing is created here.
void adopt_legacy_data_dir(const std::filesystem::path& data_dir);

}  // namespace host
