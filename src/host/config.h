#pragma once
#include <optional>
#include <string>

#include "core/json.h"
#include "shell/config.h"

namespace host {

inline constexpr const char* kIdentifier = "com.fenmarch.trellion";
inline constexpr const char* kProductName = "Trellion";
inline constexpr const char* kVersion = "0.9.7";
inline constexpr const char* kUserAgent = "Trellion-Desktop/0.9.7";
inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kTrayId = "main";

// Where the service and the release feed are. Compiled in; tests register their own before setup.
struct Endpoints {
    std::string env_name;
    std::string api_base;
    std::string site_origin;
    std::string ws_base;
    std::string releases_base;

    static Endpoints compiled();
    // RELEASES_BASE + "/latest.json"; none when the build has no release base.
    std::optional<std::string> updater_feed() const;
};

// The content security policy of every page, built from the bridge origin and the endpoints.
std::string content_security_policy(const Endpoints& endpoints);

// The whole compiled-in configuration the shell is built with.
shell::AppConfig build_config(const Endpoints& endpoints);

// Points the updater at the release feed.
void patch_updater_endpoints(shell::AppConfig& config, const Endpoints& endpoints);

// The answer of `app_environment`: name, wsBase, updates, in that order.
core::json::Ordered app_environment(const Endpoints& endpoints);

}  // namespace host
