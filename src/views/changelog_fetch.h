#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "core/result.h"
#include "host/config.h"

namespace views {

inline constexpr std::chrono::milliseconds kChangelogTimeout = std::chrono::seconds(30);
// The release history is a few kilobytes; anything this large is not it.
inline constexpr std::size_t kChangelogBodyLimit = 1024 * 1024;

// The text of RELEASES_BASE/changelog.json, unparsed, or why it could not be had.
core::Result<std::string> fetch_changelog(const host::Endpoints& endpoints,
                                          std::chrono::milliseconds timeout = kChangelogTimeout);

}  // namespace views
