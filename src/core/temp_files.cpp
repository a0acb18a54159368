/*
 * Names temporaries beside their targets and recognises them again later. temporary_template
 * builds the name pattern for mkstemp, temporary_target turns a directory entry's name back into
 * its target's name, and remove_stale_temporaries walks a folder with temporary_target to delete
 * old leftovers.
 */
#include "core/temp_files.h"

#include <algorithm>
#include <system_error>

namespace core {
namespace {

constexpr std::string_view kRandomPart = "XXXXXX";

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string temporary_template(const std::filesystem::path& target, std::string_view infix) {
    return (target.parent_path() /
            ("." + target.filename().string() + std::string(infix) + std::string(kRandomPart)))
        .string();
}

std::optional<std::string_view> temporary_target(std::string_view name, std::string_view infix) {
    // The dot, the infix and the six random characters; the name must be longer, so the target
    // keeps at least one character. With infix ".tmp", ".config.tmpAb12Cd" answers "config".
    const std::size_t fixed = 1 + infix.size() + kRandomPart.size();
    if (name.size() <= fixed || name.front() != '.')
        return std::nullopt;
    const std::string_view random = name.substr(name.size() - kRandomPart.size());
    if (!std::all_of(random.begin(), random.end(), is_ascii_alnum))
        return std::nullopt;
    name.remove_suffix(kRandomPart.size());
    if (!name.ends_with(infix))
        return std::nullopt;
    name.remove_suffix(infix.size());
    // The answer views into `name`, so it is good only while the caller's text lives.
    return name.substr(1);
}

void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view infix,
                              const std::function<bool(std::string_view)>& is_target) {
    const auto written_before = std::filesystem::file_time_type::clock::now() - kStaleTemporaryAge;
    std::error_code ec;
    // A folder that cannot be opened or read further ends the walk without a report.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto target = temporary_target(name, infix);
        if (!target || !is_target(*target))
            continue;
        // Never through a link: only a file this program wrote itself.
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() != std::filesystem::file_type::regular)
            continue;
        const auto written = it->last_write_time(entry_ec);
        // Entries whose time cannot be read, and any written after the cutoff, are kept.
        if (entry_ec || written > written_before)
            continue;
        (void)std::filesystem::remove(it->path(), entry_ec);
    }
}

}  // namespace core
