#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/app.h"

// Today's tracked seconds and finished sessions, kept under the key-value key the web interface
// reads them from.
namespace timer {

inline constexpr const char* kLedgerKey = "daily_ledger";

// The file's next content after a session of `seconds` on `today`, given its current text (none
// when it cannot be read). The sums stop at the limits of a signed 64-bit number.
std::string next_daily_ledger(const std::optional<std::string>& current, const std::string& today,
                              std::uint64_t seconds);

// Adds one session of `seconds` to today's record; the file is replaced atomically.
core::Result<void> record_daily_ledger(shell::App& app, std::uint64_t seconds);

}  // namespace timer
