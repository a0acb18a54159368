#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Temporary files written beside the file they will replace. Each is named "." + the target's name +
// an infix + six random letters or digits (the mkstemp suffix), so a crash can leave one behind, and
// the next start can tell it apart from everything else in the folder.
namespace core {

// The mkstemp template for a temporary of `target`.
std::string temporary_template(const std::filesystem::path& target, std::string_view infix);

// The target's file name when `name` is the name of one of its temporaries, else none.
std::optional<std::string_view> temporary_target(std::string_view name, std::string_view infix);

// A temporary younger than this may belong to a write still under way in another process.
inline constexpr std::chrono::minutes kStaleTemporaryAge{1};

// Removes the regular files of `dir` that are temporaries (with `infix`) of a target name that
// `is_target` accepts and that were last written at least kStaleTemporaryAge ago. Failures are
// ignored: a leftover stays until a later start.
void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view infix,
                              const std::function<bool(std::string_view)>& is_target);

}  // namespace core
