/*
 * Checks a JSON release feed for a newer version and installs its package in place of the running
 * program. A check tries each endpoint in turn, compares semantic versions and yields an Update,
 * which the page receives as a numeric handle from Handles. Installing downloads the package into
 * memory and sends progress events to the calling window. It then checks an Ed25519 signature over
 * platform, version and bytes, and that the bytes are an ELF program for this machine, before
 * renaming the file into place. Network work runs as posted runtime tasks that answer through a
 * copied responder.
 */
#include "shell/updater.h"

#include <elf.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <variant>

#include "core/http_curl.h"
#include "core/log.h"
#include "core/temp_files.h"
#include "shell/backend.h"

namespace shell::updater {
namespace {

using Json = core::json::Ordered;

// A package larger than this is not a build of this program.
constexpr std::size_t kPackageLimit = 512u * 1024 * 1024;
// Progress goes to the page in steps of this size, not once per network read.
constexpr std::size_t kProgressStep = 256u * 1024;
// The package is written beside the program as "." + its name + this infix + a random part.
constexpr std::string_view kTemporaryInfix = ".update-";

std::shared_ptr<spdlog::logger> logger() {
    return core::log::get("app_lib::shell::updater");
}

// False for an empty string, so callers never treat "" as a number.
bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
    // Rejects leading zeros ("007" but not "0") and values that overflow 64 bits.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

// Keeps empty parts: "1..2" gives "1", "", "2", and an empty input gives one empty part, which the
// callers then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        auto next = s.find(sep, at);
        parts.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos)
            return parts;
        at = next + 1;
    }
}

std::optional<std::string> decode_base64(std::string_view text) {
    // Only padded base64 whose length is a multiple of four is accepted; EVP_DecodeBlock writes
    // three bytes per four characters.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding's zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // For example, a 32-byte key is 44 characters ending in one '=': 33 bytes are decoded, minus 1
    // for padding.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// Gives empty text for a missing or non-string member, which later checks treat as absent.
std::string text_member(const core::json::Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool verify_ed25519(std::string_view public_key, std::string_view signature, std::string_view message) {
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CtxFree {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    // The key is raw 32-byte Ed25519 material; both handles free themselves on every return path.
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
        public_key.size()));
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message in one pass, so no digest is named and the one-shot
    // EVP_DigestVerify is used; only a return of 1 counts as valid.
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Whether `package` is a program this machine runs: an ELF executable of this build's class and machine.
bool runs_here(std::string_view package) {
    // Bytes too short for a 64-bit ELF header, or without the ELF magic, are not a program.
    if (package.size() < sizeof(Elf64_Ehdr) ||
        package.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG))
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, package.data(), sizeof header);
#if defined(__x86_64__)
    constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr int kMachine = EM_AARCH64;
#else
    constexpr int kMachine = -1;
#endif
    // Demands 64-bit, little-endian, this build's machine and an executable or
    // position-independent type; on other architectures kMachine is -1 and no package passes.
    return header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_machine == kMachine && (header.e_type == ET_EXEC || header.e_type == ET_DYN);
}

std::string errno_text() {
    return std::strerror(errno);
}

core::Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Loops over short writes, retrying a call interrupted by a signal.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return core::fail(errno_text());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::optional<std::uint32_t> rid_arg(const Json& args) {
    // The handle must be a non-negative integer that fits in 32 bits; anything else is refused.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned())
        return std::nullopt;
    auto rid = args["rid"].get<std::uint64_t>();
    if (rid > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(rid);
}

}  // namespace

// Names the platform key looked up in the feed and bound into the signed message.
std::string_view target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

std::optional<Version> parse_version(std::string_view text) {
    // A leading 'v' is allowed; build metadata after '+' is checked for allowed characters and
    // then ignored.
    if (text.starts_with('v'))
        text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (std::string_view id : split(build, '.'))
            if (id.empty() ||
                id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                    std::string_view::npos)
                return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view core_part = text;
    std::string_view pre_part;
    bool has_pre = false;
    // Pre-release text starts at the first '-': "v1.2.3-rc.1+build.5" parses to 1, 2, 3 with
    // pre-release parts "rc" and "1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core_part = text.substr(0, dash);
        pre_part = text.substr(dash + 1);
        has_pre = true;
    }
    auto numbers = split(core_part, '.');
    if (numbers.size() != 3)
        return std::nullopt;
    Version v;
    auto major = number(numbers[0]), minor = number(numbers[1]), patch = number(numbers[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (has_pre) {
        for (std::string_view id : split(pre_part, '.')) {
            if (id.empty() ||
                id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                    std::string_view::npos)
                return std::nullopt;
            // Numeric pre-release parts may not have leading zeros, just like the core numbers.
            if (all_digits(id) && id.size() > 1 && id[0] == '0')
                return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
        return c;
    // A pre-release comes before its release.
    if (a.pre.empty() || b.pre.empty())
        return b.pre.size() == a.pre.size()
                   ? std::strong_ordering::equal
                   : (a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less);
    // Identifiers compare in order: numbers by length then text, so 9 < 10; numbers before words;
    // words by bytes. If all shared parts match, fewer parts is lower, so 1.0.0-alpha <
    // 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const std::string& x = a.pre[i];
        const std::string& y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            if (auto c =
                    std::pair(x.size(), std::string_view(x)) <=> std::pair(y.size(), std::string_view(y));
                c != 0)
                return c;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    return a.pre.size() <=> b.pre.size();
}

Settings settings_for(App& app) {
    Settings s;
    const auto& plugins = app.config().plugins;
    if (plugins.is_object() && plugins.contains("updater")) {
        const auto& updater = plugins["updater"];
        s.pubkey = text_member(updater, "pubkey");
        if (auto it = updater.find("endpoints"); it != updater.end() && it->is_array())
            for (const auto& e : *it)
                if (e.is_string())
                    s.endpoints.push_back(e.get<std::string>());
    }
    s.current_version = app.config().version;
    // An InstallTarget registered in the app overrides the program path; otherwise the running
    // executable is used, and if that is unknown the path stays empty, which replace_file refuses.
    if (auto* target = app.try_state<InstallTarget>())
        s.program = target->program;
    else if (auto self = program_file())
        s.program = *self;
    return s;
}

std::string signed_message(std::string_view platform, std::string_view version, std::string_view package) {
    // The signed bytes are a fixed header line, the platform, the version and the package, joined
    // by newlines, so a signature for one version or platform does not verify for another.
    std::string message = "trellion-update-v1\n";
    message.reserve(message.size() + platform.size() + version.size() + 2 + package.size());
    message.append(platform).append("\n").append(version).append("\n").append(package);
    return message;
}

core::Result<std::optional<Update>> check(const Settings& settings, core::http::Client& client) {
    if (settings.endpoints.empty())
        return core::fail("The updater has no release feed.");
    auto current = parse_version(settings.current_version);
    if (!current)
        return core::fail("The running version " + settings.current_version + " is not a version number.");
    std::string last_error;
    // Endpoints are tried in order; only unreachable endpoints or non-2xx answers move on to the
    // next, while a feed that answers with bad content ends the check at once.
    for (const std::string& endpoint : settings.endpoints) {
        core::http::Request request{"GET", endpoint, {{"Accept", "application/json"}}, std::nullopt};
        request.max_body = 1024 * 1024;
        auto sent = client.send(request);
        if (!sent) {
            last_error = "Could not reach the release feed: " + sent.error();
            continue;
        }
        if (sent->status < 200 || sent->status > 299) {
            last_error = "The release feed answered " + core::http::status_line_text(sent->status) + ".";
            continue;
        }
        auto feed = core::json::parse(sent->body);
        if (!feed || !feed->is_object())
            return core::fail("The release feed is not a JSON object.");
        std::string version_text = text_member(*feed, "version");
        auto version = parse_version(version_text);
        if (!version)
            return core::fail("The release feed's version \"" + version_text + "\" is not a version number.");
        // A feed version equal to or older than the running one is not an error: the check
        // succeeds with no update.
        if (compare(*version, *current) <= 0)
            return std::optional<Update>();
        const auto platforms = feed->find("platforms");
        // The feed must list a package under this build's target key with both a url and a
        // signature; a newer release without them fails the check instead of being skipped.
        if (platforms == feed->end() || !platforms->is_object() || !platforms->contains(target()))
            return core::fail("The release " + version_text + " has no package for " + std::string(target()) +
                              ".");
        const auto& entry = (*platforms)[std::string(target())];
        Update update{version_text,
                      settings.current_version,
                      text_member(*feed, "pub_date"),
                      text_member(*feed, "notes"),
                      entry.is_object() ? text_member(entry, "url") : "",
                      entry.is_object() ? text_member(entry, "signature") : ""};
        if (update.url.empty() || update.signature.empty())
            return core::fail("The release " + version_text + " names no package address or signature for " +
                              std::string(target()) + ".");
        return std::optional<Update>(std::move(update));
    }
    // Reached only when no endpoint answered usefully; the error reported is the last endpoint's.
    return core::fail(last_error);
}

core::Result<void> verify_package(const Settings& settings, const Update& update, std::string_view package) {
    // These checks run again here because the Update comes back through a handle. The version
    // test, key size (32), signature size (64), signature and ELF shape must all pass before
    // anything is written.
    auto version = parse_version(update.version);
    auto current = parse_version(settings.current_version);
    if (!version || !current || compare(*version, *current) <= 0)
        return core::fail("Update " + update.version + " is not newer than the running version " +
                          settings.current_version + "; it was not installed.");
    auto key = decode_base64(settings.pubkey);
    if (!key || key->size() != 32)
        return core::fail("The updater's public key is not an Ed25519 key; no update can be installed.");
    auto signature = decode_base64(update.signature);
    if (!signature || signature->size() != 64 ||
        !verify_ed25519(*key, *signature, signed_message(target(), update.version, package)))
        return core::fail("The signature of update " + update.version +
                          " does not verify with this program's key; it was not installed.");
    if (!runs_here(package))
        return core::fail("The package of update " + update.version + " is not a program for " +
                          std::string(target()) + "; it was not installed.");
    return {};
}

core::Result<void> replace_file(const std::filesystem::path& program, std::string_view bytes) {
    if (program.empty())
        return core::fail("Could not install the update: the program's own file is unknown.");
    const std::filesystem::path dir = program.parent_path();
    // The temporary file sits in the program's own folder, so the later rename stays on one file
    // system and replaces the program in one step.
    std::string temp = core::temporary_template(program, kTemporaryInfix);
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return core::fail("Could not install the update beside " + program.string() + ": " + errno_text());
    // Any failure after mkstemp closes the descriptor and removes the temporary file, capturing
    // errno's text first.
    auto fail = [&](const std::string& what) -> core::Result<void> {
        std::string text = "Could not install the update: " + what + ": " + errno_text();
        ::close(fd);
        ::unlink(temp.c_str());
        return core::fail(text);
    };
    struct stat old {};
    // Keeps the old program's permission bits, or 0755 when it cannot be stat'ed, and always adds
    // owner execute.
    mode_t mode = ::stat(program.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    if (auto written = write_all(fd, bytes); !written)
        return fail("writing " + temp);
    if (::fchmod(fd, mode | S_IXUSR) != 0)
        return fail("setting the mode of " + temp);
    // The data reaches the disk before the rename makes it the program, so a crash cannot leave a
    // truncated program in place.
    if (::fsync(fd) != 0)
        return fail("flushing " + temp);
    // Not routed through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        std::string text = "Could not install the update: closing " + temp + ": " + errno_text();
        ::unlink(temp.c_str());
        return core::fail(text);
    }
    if (::rename(temp.c_str(), program.c_str()) != 0) {
        std::string text = "Could not install the update over " + program.string() + ": " + errno_text();
        ::unlink(temp.c_str());
        return core::fail(text);
    }
    // The rename itself is durable only once the folder is.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

void remove_stale_update_files(const std::filesystem::path& program) {
    const std::filesystem::path dir = program.parent_path();
    // A folder this user cannot write to never held an install of theirs.
    if (program.empty() || ::access(dir.c_str(), W_OK) != 0)
        return;
    const std::string name = program.filename().string();
    // The filter passed on accepts only the program's own file name.
    core::remove_stale_temporaries(dir, kTemporaryInfix,
                                   [&](std::string_view target) { return target == name; });
}

core::Result<void> download_and_install(const Settings& settings, const Update& update,
                                        core::http::Client& client, const Progress& progress) {
    std::size_t reported = 0;
    bool started = false;
    core::http::Request request{"GET", update.url, {{"Accept", "application/octet-stream"}}, std::nullopt};
    request.max_body = kPackageLimit;
    // Runs as bytes arrive: it sends Started once with the length or null, then Progress whenever
    // 256 KiB more has arrived or the body is complete.
    request.on_body = [&](std::size_t received, std::optional<std::size_t> length) {
        if (!progress)
            return;
        if (!started) {
            started = true;
            progress(Json{{"event", "Started"}, {"contentLength", length ? Json(*length) : Json(nullptr)}});
        }
        // With a known 600 KiB length read in 64 KiB pieces, events fire at 256, 512 and 600 KiB,
        // the last with chunkLength 88 KiB.
        if (received - reported >= kProgressStep || (length && received == *length)) {
            progress(
                Json{{"event", "Progress"}, {"chunkLength", received - reported}, {"downloaded", received}});
            reported = received;
        }
    };
    logger()->info("Updater: downloading {} from {}", update.version, update.url);
    auto sent = client.send_ex(request);
    if (auto* failure = std::get_if<core::http::Failure>(&sent))
        return core::fail("The update could not be downloaded: " + failure->text);
    auto& response = std::get<core::http::Response>(sent);
    if (response.status < 200 || response.status > 299)
        return core::fail("The update could not be downloaded: the server answered " +
                          core::http::status_line_text(response.status) + ".");
    // Reports any bytes not yet covered, such as a final piece below the step when the length was
    // unknown, then Finished; these come before verification, so Finished means downloaded, not
    // installed.
    if (progress) {
        if (response.body.size() > reported)
            progress(Json{{"event", "Progress"},
                          {"chunkLength", response.body.size() - reported},
                          {"downloaded", response.body.size()}});
        progress(Json{{"event", "Finished"}});
    }
    // Verification failures are logged and returned unchanged to the page.
    if (auto verified = verify_package(settings, update, response.body); !verified) {
        logger()->warn("Updater: refused {}: {}", update.version, verified.error());
        return verified;
    }
    if (auto replaced = replace_file(settings.program, response.body); !replaced) {
        logger()->warn("Updater: {}", replaced.error());
        return replaced;
    }
    logger()->info("Updater: installed {} as {}; it runs from the next start", update.version,
                   settings.program.string());
    return {};
}

std::uint32_t Handles::add(Update update) {
    // A mutex guards the map because check tasks add handles from the runtime while commands read
    // and close them.
    std::lock_guard lock(m_mutex);
    std::uint32_t rid = m_next++;
    m_updates.emplace(rid, std::move(update));
    return rid;
}

std::optional<Update> Handles::get(std::uint32_t rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_updates.find(rid);
    // Returns a copy, so a download keeps its Update even if the handle is closed meanwhile.
    return it == m_updates.end() ? std::nullopt : std::optional<Update>(it->second);
}

bool Handles::close(std::uint32_t rid) {
    std::lock_guard lock(m_mutex);
    return m_updates.erase(rid) > 0;
}

void handle_command(App& app, std::string_view command, const Invoke& invoke) {
    // Registers a Handles object with the app before fetching it; the posted tasks hold references
    // to app and handles, so both must outlive those tasks.
    app.manage<Handles>();
    Handles& handles = app.state<Handles>();
    const Responder& r = invoke.responder;
    if (command == "check") {
        // The network is no place for the UI thread.
        app.runtime().post([&app, &handles, r] {
            Settings settings = settings_for(app);
            auto client = core::http::make_client({settings.feed_timeout, std::nullopt});
            auto found = check(settings, *client);
            if (!found)
                return r.reject(found.error());
            if (!*found)
                return r.resolve(nullptr);
            const Update& u = **found;
            // The update is stored, and the page gets its handle plus version, currentVersion,
            // date and body, the last taken from the feed's notes.
            r.resolve(Json{{"rid", handles.add(u)},
                           {"version", u.version},
                           {"currentVersion", u.current_version},
                           {"date", u.date},
                           {"body", u.notes}});
        });
        return;
    }
    if (command == "download_and_install") {
        auto rid = rid_arg(invoke.args);
        if (!rid)
            return r.reject("invalid args `rid` for command download_and_install");
        auto update = handles.get(*rid);
        if (!update)
            return r.reject("The update handle " + std::to_string(*rid) +
                            " is not known (closed or never given).");
        // The label is copied because the task outlives this call; the window is looked up again
        // for each progress event, so a closed window simply gets none.
        std::string label = invoke.window_label;
        app.runtime().post([&app, r, label, update = std::move(*update)] {
            Settings settings = settings_for(app);
            auto client = core::http::make_client({settings.download_timeout, std::nullopt});
            auto progress = [&app, &label](const Json& event) {
                if (WindowPtr w = app.window(label))
                    (void)w->emit("updater:download-progress", event);
            };
            auto installed = download_and_install(settings, update, *client, progress);
            if (!installed)
                return r.reject(installed.error());
            r.resolve(nullptr);
        });
        return;
    }
    if (command == "close") {
        auto rid = rid_arg(invoke.args);
        if (!rid)
            return r.reject("invalid args `rid` for command close");
        (void)handles.close(*rid);
        // Closing an unknown handle still resolves, so closing twice is harmless.
        return r.resolve(nullptr);
    }
    // Downloading and installing are one step here: a package is never kept unverified on disk.
    r.reject("plugin:updater|" + std::string(command) + " is not supported; use download_and_install");
}

}  // namespace shell::updater
