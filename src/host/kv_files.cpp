/*
 * Stores each key's text in its own file in the application data directory and offers kv_read and
 * kv_write as synchronous commands. kv_path validates the key before building a file name from it;
 * reads use plain POSIX calls and reject non-UTF-8 text, while writes go to a fresh temporary
 * beside the target, are synced and renamed over it under a per-path lock.
 * remove_stale_temporaries is handed the rule for which names are key files.
 */
#include "host/kv_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/temp_files.h"
#include "core/utf8.h"

namespace host::kv {
namespace {

// A key's file is "kv-" + key + ".json"; its temporaries add this infix and a random part.
constexpr std::string_view kFilePrefix = "kv-";
constexpr std::string_view kFileSuffix = ".json";
constexpr std::string_view kTemporaryInfix = ".";

// Formats an errno value as the system's message followed by its number.
std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// One lock per file, so two writers of the same key never interleave their renames.
std::mutex& lock_for(const std::filesystem::path& path) {
    // The registry lock is held only for the lookup, and the caller takes the per-file lock
    // afterwards; entries are never removed, and each mutex lives on the heap so the reference
    // handed out stays put.
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registry_mutex);
    auto& m = locks[path.string()];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

}  // namespace

bool valid_key(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key) {
        // Explicit ASCII ranges keep the check independent of the locale: a-b_C9 passes, while
        // ../x and an empty key fail.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    return true;
}

core::Result<std::filesystem::path> kv_path(shell::App& app, std::string_view key) {
    if (!valid_key(key))
        return core::fail("invalid key");
    auto dir = app.app_data_dir();
    if (!dir)
        return std::move(dir).take_error();
    std::error_code ec;
    // A folder that is already there is not an error, so this runs on every call.
    std::filesystem::create_directories(*dir, ec);
    if (ec)
        return core::fail(os_error(ec.value()));
    return *dir / (std::string(kFilePrefix) + std::string(key) + std::string(kFileSuffix));
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // Plain reads so that any failure after open (a folder at the path, an I/O error) is seen as one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!core::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

core::Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
    std::lock_guard guard(lock_for(path));
    std::string tmpl = core::temporary_template(path, kTemporaryInfix);
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return core::fail(os_error(errno));
    auto fail_with = [&](int err) -> core::Result<void> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return core::fail(os_error(err));
    };
    const char* data = content.data();
    std::size_t left = content.size();
    // write may take only part of the buffer; the loop advances by what was written until nothing
    // is left.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_with(errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The user's own data: readable by nobody else, also when it replaces an older, wider file.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)
        return fail_with(errno);
    // From here the descriptor is closed, so failures unlink the temporary directly instead of
    // using fail_with, which would close it again.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return core::fail(os_error(err));
    }
    // The rename replaces the target in one step, so a reader sees either the old content or the
    // new, synced one.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return core::fail(os_error(err));
    }
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
    core::remove_stale_temporaries(dir, kTemporaryInfix, [](std::string_view name) {
        // Accepts only names of the form kv-<valid key>.json; the length test keeps the substring
        // arithmetic from going below zero.
        if (!name.starts_with(kFilePrefix) || !name.ends_with(kFileSuffix) ||
            name.size() < kFilePrefix.size() + kFileSuffix.size())
            return false;
        return valid_key(
            name.substr(kFilePrefix.size(), name.size() - kFilePrefix.size() - kFileSuffix.size()));
    });
}

void register_commands(CommandTable& table) {
    table.add("kv_read", Runs::Sync, [](Call& call) -> core::Result<Json> {
        auto key = call.args.text("key");
        if (!key)
            return std::move(key).take_error();
        auto path = kv_path(call.app, *key);
        if (!path)
            return std::move(path).take_error();
        auto text = read_file(*path);
        // A missing, unreadable or non-UTF-8 file all answer JSON null.
        return text ? Json(*text) : Json(nullptr);
    });
    table.add("kv_write", Runs::Sync, [](Call& call) -> core::Result<Json> {
        auto key = call.args.text("key");
        if (!key)
            return std::move(key).take_error();
        auto value = call.args.text("value");
        if (!value)
            return std::move(value).take_error();
        auto path = kv_path(call.app, *key);
        if (!path)
            return std::move(path).take_error();
        if (auto written = write_file(*path, *value); !written)
            return std::move(written).take_error();
        // The value is stored exactly as the string given, with no JSON check of its own.
        return null_answer();
    });
}

}  // namespace host::kv
