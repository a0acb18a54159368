#pragma once
#include <array>
#include <filesystem>

namespace host {

// Data folders of the program's older names, adopted in this order.
inline constexpr std::array<const char*, 2> LEGACY_IDENTIFIERS = {"com.fenmarch.brannovale",
                                                                  "com.brannovale.app"};

// Whether a path is there; Unknown when looking failed for another reason (no permission).
enum class Presence { Present, Missing, Unknown };
Presence presence_of(const std::filesystem::path& path);
using PresenceProbe = Presence (*)(const std::filesystem::path&);

// When `data_dir` does not exist, moves the first older sibling folder that exists into its place.
// The outcome of the move is not looked at and no later folder is tried. Nothing is created here.
// `presence` answers what is there (tests replace it).
void adopt_legacy_data_dir(const std::filesystem::path& data_dir, PresenceProbe presence = presence_of);

}  // namespace host
