#pragma once
#include <string>
#include <string_view>

#include "core/json.h"

namespace shell::gtk {

// The program's own origin: every page is served from it, and only it may call the bridge.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
// The script message handler the bridge posts to.
inline constexpr const char* kBridgeHandler = "trellion";

// Whether `uri` lies on the program's origin (exactly "app://localhost" followed by a path).
bool is_app_origin(std::string_view uri);

// The address of a page of the embedded interface ("index.html" → "app://localhost/index.html").
std::string app_url(std::string_view page);

// The script installed in every page before its own: window.__TRELLION_BRIDGE__ for `label`.
std::string bridge_script(std::string_view label);

// Scripts the native side runs in a page to settle a call or deliver an event. Every value is
// written as a JSON literal, never spliced as text.
std::string answer_script(long long id, bool ok, const core::json::Ordered& value);
std::string event_script(std::string_view event, const core::json::Ordered& payload);

}  // namespace shell::gtk
