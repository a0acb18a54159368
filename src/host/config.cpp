/*
 * Turns the endpoints into the shell's compiled configuration: a fixed-width main window, a tray,
 * a content security policy, permission grants per window label and the updater key.
 * patch_updater_endpoints later adds the release feed to a built configuration, and
 * app_environment builds the ordered object of the app_environment answer.
 */
#include "host/config.h"

#include <vector>

#include "host/build_config.h"

namespace host {
namespace {

// The page's origin doubles as the command bridge's: the bridge is a script message channel of the
// web view, not a network address.
constexpr const char* kBridgeOrigin = "app://localhost";

bool is_secure_origin(const std::string& url) {
    return url.starts_with("https://") || url.starts_with("wss://");
}

std::string origin_of(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return url;
    auto path = url.find('/', scheme_end + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

Endpoints Endpoints::compiled() {
    return Endpoints{build::kEnvName, build::kApiBase, build::kSiteOrigin, build::kWsBase,
                     build::kReleasesBase};
}

std::optional<std::string> Endpoints::updater_feed() const {
    if (releases_base.empty())
        return std::nullopt;
    return releases_base + "/latest.json";
}

std::string content_security_policy(const Endpoints& endpoints) {
    std::string connect = "'self' ";
    connect += kBridgeOrigin;
    connect += " https: wss:";
    // A development build talks to the local service over plain http and ws: allow exactly those.
    for (const std::string& url : {endpoints.api_base, endpoints.ws_base}) {
        // Secure bases are already covered by https: and wss:, and an empty base adds nothing.
        if (url.empty() || is_secure_origin(url))
            continue;
        std::string origin = origin_of(url);
        // An origin already listed is skipped, so an API and socket base on one origin add it
        // once; http and ws origins differ by scheme, so both are listed.
        if (connect.find(" " + origin) == std::string::npos)
            connect += " " + origin;
    }
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: https:; media-src 'self' data: blob: https:; font-src 'self' data:; "
           "worker-src 'self' blob:; connect-src " +
           connect;
}

shell::AppConfig build_config(const Endpoints& endpoints) {
    shell::AppConfig c;
    c.identifier = kIdentifier;
    c.product_name = kProductName;
    c.version = kVersion;

    shell::WindowSpec main;
    main.label = kMainWindow;
    main.url = "index.html";
    main.title = "Trellion";
    main.size = {420, 640};
    // Minimum and maximum width both equal the 420 starting width, and the window is not
    // resizable.
    main.min_size = shell::Size{420, 240};
    main.max_width = 420;
    main.center = true;
    main.resizable = false;
    main.maximizable = true;  // turned off by the setup hook
    c.windows.push_back(main);

    c.tray = shell::TrayConfig{kTrayId, "Trellion", true, false};
    c.csp = content_security_policy(endpoints);

    std::vector<std::string> granted = {
        "core:default",
        "plugin:process|exit",
        "plugin:process|restart",
        "plugin:shell|open",
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|install",
        "plugin:updater|download_and_install",
        "plugin:updater|close",
        "plugin:window|set_size",
        "plugin:window|set_position",
    };
    for (const char* cmd :
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "request_permission", "show"})
        granted.push_back(std::string("plugin:notification|") + cmd);
    // Main and changelog windows get the full grant list of core, process, shell, updater, window
    // and notification permissions; windows labelled nudge- get core:default only.
    c.capabilities = {
        shell::Capability{"default", {"main", "changelog"}, granted},
        shell::Capability{"nudge", {"nudge-*"}, {"core:default"}},
    };

    c.plugins = core::json::Json::object();
    c.plugins["updater"] = {{"pubkey", build::kUpdaterPubkey}};
    c.open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    return c;
}

void patch_updater_endpoints(shell::AppConfig& config, const Endpoints& endpoints) {
    // A configuration without an updater entry is left as it is, so no endpoints key is made up.
    if (!config.plugins.is_object() || config.plugins.empty() || !config.plugins.contains("updater"))
        return;
    core::json::Json feeds = core::json::Json::array();
    if (auto feed = endpoints.updater_feed())
        feeds.push_back(*feed);
    // With no release base the list is set empty rather than left out.
    config.plugins["updater"]["endpoints"] = feeds;
}

core::json::Ordered app_environment(const Endpoints& endpoints) {
    core::json::Ordered env;
    env["name"] = endpoints.env_name;
    env["wsBase"] = endpoints.ws_base;
    env["updates"] = endpoints.updater_feed().has_value();
    return env;
}

}  // namespace host
