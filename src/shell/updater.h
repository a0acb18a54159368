#pragma once
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/app.h"
#include "shell/invoke.h"

// The updater plug-in: finds a newer release in the signed feed, and installs its package in place of
// the program file once its signature verifies. docs/updates.md describes the feed and the signature.
namespace shell::updater {

// This build's entry in the feed's "platforms", e.g. "linux-x86_64".
std::string_view target();

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-", build data after "+".
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};
// None for anything that is not a version; a leading "v" is allowed.
std::optional<Version> parse_version(std::string_view text);
// Semantic version precedence (build data ignored).
std::strong_ordering compare(const Version& a, const Version& b);

// An update the feed offers for this platform.
struct Update {
    std::string version;
    std::string current_version;
    std::string date;
    std::string notes;
    std::string url;
    std::string signature;  // base64 Ed25519 signature of signed_message()
};

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the raw 32-byte Ed25519 public key
    std::string current_version;
    std::filesystem::path program;  // the file an update replaces
    std::chrono::milliseconds feed_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds download_timeout = std::chrono::minutes(10);
};

// The feed address, key and version from the configuration; the program file from the state below
// (or this process's own executable).
Settings settings_for(App& app);

// Where updates are installed; tests register their own before the first updater call.
struct InstallTarget {
    std::filesystem::path program;
};

// The bytes the feed's signature covers: what is installed, for which platform and as which version.
std::string signed_message(std::string_view platform, std::string_view version, std::string_view package);

// Asks the feeds in order; the first that answers decides. None when the release is not newer.
core::Result<std::optional<Update>> check(const Settings& settings, core::http::Client& client);

// Downloads, reports progress, verifies and installs. Refuses (leaving the program file as it was) a
// package whose signature fails against `settings.pubkey`, one for another platform, and one that is
// not newer than the running version.
using Progress = std::function<void(const core::json::Ordered& event)>;
core::Result<void> download_and_install(const Settings& settings, const Update& update,
                                        core::http::Client& client, const Progress& progress);

// Checks without the network: each refusal's text, or success.
core::Result<void> verify_package(const Settings& settings, const Update& update, std::string_view package);

// Replaces `program` with `bytes`: written beside it, flushed to disk, then renamed over it, so the
// file is at every moment either the old program or the whole new one.
core::Result<void> replace_file(const std::filesystem::path& program, std::string_view bytes);

// Removes what an install cut short (a crash between writing and renaming) left beside `program`.
void remove_stale_update_files(const std::filesystem::path& program);

// The web interface's handles of found updates.
class Handles {
public:
    std::uint32_t add(Update update);
    std::optional<Update> get(std::uint32_t rid) const;
    bool close(std::uint32_t rid);

private:
    mutable std::mutex m_mutex;
    std::uint32_t m_next = 1;
    std::map<std::uint32_t, Update> m_updates;
};

// plugin:updater|check, download_and_install, close.
void handle_command(App& app, std::string_view command, const Invoke& invoke);

}  // namespace shell::updater
