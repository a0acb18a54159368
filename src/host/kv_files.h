#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "host/dispatcher.h"
#include "shell/app.h"

namespace host::kv {

// Keys are non-empty and made of ASCII letters, digits, "-" and "_", so a key can never leave the
// data directory or name another kind of file.
bool valid_key(std::string_view key);

// The file of `key` in the application data directory (created when missing).
core::Result<std::filesystem::path> kv_path(shell::App& app, std::string_view key);

// The file's text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's whole content atomically (a temporary file in the same folder, then a rename);
// writers of one file are serialised.
core::Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Removes the temporaries that interrupted writes left in the data directory `dir`.
void remove_stale_temporaries(const std::filesystem::path& dir);

void register_commands(CommandTable& table);

}  // namespace host::kv
