/*
 * Serves the built-in "plugin:" commands that pages call. Each call is first checked against the
 * app's capabilities. Its name is then split into plugin and command and dispatched to window
 * queries and moves, the app version, URL opening, notifications, process exit and restart, or the
 * updater. Every path answers through the invoke's responder, rejecting with a text on bad
 * arguments, unknown commands or failed operations. Small converters turn window results into JSON
 * objects with camelCase keys such as workArea and scaleFactor.
 */
#include "shell/plugins.h"

#include <algorithm>
#include <array>
#include <regex>

#include "shell/updater.h"

namespace shell {
namespace {

using Json = core::json::Ordered;

// These are the read-only window and app queries granted by the core:default permission; any other
// command, such as set_size, must be named exactly in a capability.
constexpr std::array kCoreCommands = {
    std::string_view("plugin:window|is_minimized"),   std::string_view("plugin:window|is_visible"),
    std::string_view("plugin:window|outer_size"),     std::string_view("plugin:window|inner_size"),
    std::string_view("plugin:window|outer_position"), std::string_view("plugin:window|scale_factor"),
    std::string_view("plugin:window|current_monitor"), std::string_view("plugin:window|primary_monitor"),
    std::string_view("plugin:app|version"),
};

// A trailing '*' makes the rest a prefix: "main*" matches "main" and "main-2", and a lone "*"
// matches every label; otherwise the match must be exact.
bool label_matches(std::string_view pattern, std::string_view label) {
    if (!pattern.empty() && pattern.back() == '*')
        return label.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return pattern == label;
}

Json size_json(const Size& s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json position_json(const Position& p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json monitor_json(const std::optional<Monitor>& m) {
    // No monitor answers JSON null rather than an error.
    if (!m)
        return nullptr;
    return Json{{"name", m->name},
                {"position", position_json(m->position)},
                {"size", size_json(m->size)},
                {"workArea", Json{{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}}},
                {"scaleFactor", m->scale}};
}

// Rejects with the result's error text, or resolves with the value converted by to_json.
template <class T, class F>
void answer(const Responder& r, core::Result<T> result, F&& to_json) {
    if (!result.ok())
        r.reject(result.error());
    else
        r.resolve(to_json(result.value()));
}

void answer_void(const Responder& r, core::Result<void> result) {
    if (!result.ok())
        r.reject(result.error());
    else
        r.resolve(nullptr);
}

// Accepts any JSON number, integer or not, as a double; a missing key or non-object args yields
// nothing.
std::optional<double> number_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_number())
        return std::nullopt;
    return args[key].get<double>();
}

void window_command(App& app, std::string_view cmd, const Invoke& inv) {
    const Responder& r = inv.responder;
    // Commands act on the calling window, found by its label, not on a window named in the
    // arguments.
    WindowPtr w = app.window(inv.window_label);
    if (!w) {
        r.reject("window not found");
        return;
    }
    auto identity = [](auto v) { return Json(v); };
    if (cmd == "is_minimized")
        return answer(r, w->is_minimized(), identity);
    if (cmd == "is_visible")
        return answer(r, w->is_visible(), identity);
    if (cmd == "outer_size")
        return answer(r, w->outer_size(), size_json);
    if (cmd == "inner_size")
        return answer(r, w->inner_size(), size_json);
    if (cmd == "outer_position")
        return answer(r, w->outer_position(), position_json);
    if (cmd == "scale_factor")
        return answer(r, w->scale_factor(), identity);
    if (cmd == "current_monitor")
        return answer(r, w->current_monitor(), monitor_json);
    if (cmd == "primary_monitor")
        return answer(r, app.primary_monitor(), monitor_json);
    if (cmd == "set_size" || cmd == "set_position") {
        auto a = number_arg(inv.args, cmd == "set_size" ? "width" : "x");
        auto b = number_arg(inv.args, cmd == "set_size" ? "height" : "y");
        if (!a || !b)
            return r.reject("invalid args for command " + std::string(cmd));
        if (cmd == "set_size")
            return answer_void(r, w->set_size({*a, *b}));
        // Positions come in physical pixels; windows take logical ones.
        auto scale = w->scale_factor();
        // A failed or non-positive scale falls back to 1, so the division is never by zero; for
        // example, x 300 at scale 1.5 becomes 200 logical.
        double s = scale.ok() && scale.value() > 0 ? scale.value() : 1.0;
        return answer_void(r, w->set_position({*a / s, *b / s}));
    }
    r.reject(command_not_found(inv.name));
}

}  // namespace

bool capability_allows(const AppConfig& config, std::string_view label, std::string_view command) {
    // A capability applies only if one of its window patterns matches the label; with no
    // capabilities, nothing is allowed.
    for (const Capability& cap : config.capabilities) {
        if (std::none_of(cap.windows.begin(), cap.windows.end(),
                         [&](const std::string& p) { return label_matches(p, label); }))
            continue;
        for (const std::string& perm : cap.permissions) {
            if (perm == command)
                return true;
            if (perm == kCoreDefault &&
                std::find(kCoreCommands.begin(), kCoreCommands.end(), command) != kCoreCommands.end())
                return true;
        }
    }
    return false;
}

bool open_allowed(std::string_view pattern, std::string_view url) {
    if (pattern.empty())
        return false;
    try {
        return std::regex_search(url.begin(), url.end(), std::regex(std::string(pattern)));
    } catch (const std::regex_error&) {
        return false;
    }
}

void handle_plugin_command(App& app, Invoke inv) {
    const Responder& r = inv.responder;
    if (!capability_allows(app.config(), inv.window_label, inv.name)) {
        r.reject(inv.name + " not allowed for window " + inv.window_label);
        return;
    }
    // Assumes the name starts with kPluginPrefix and skips that many characters;
    // "plugin:window|is_visible" then splits at the first bar into "window" and "is_visible".
    std::string_view rest = std::string_view(inv.name).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return r.reject(command_not_found(inv.name));
    std::string_view plugin = rest.substr(0, bar);
    std::string_view cmd = rest.substr(bar + 1);

    if (plugin == "window")
        return window_command(app, cmd, inv);
    if (plugin == "app" && cmd == "version")
        return r.resolve(app.config().version);
    if (plugin == "shell" && cmd == "open") {
        if (!inv.args.is_object() || !inv.args.contains("path") || !inv.args["path"].is_string())
            return r.reject("invalid args `path` for command open");
        std::string url = inv.args["path"].get<std::string>();
        if (!open_allowed(app.config().open_pattern, url))
            return r.reject("the address is not allowed to be opened");
        return answer_void(r, app.open_url(url));
    }
    if (plugin == "notification") {
        // Permission queries always report granted; notification commands not listed here resolve
        // with null.
        if (cmd == "is_permission_granted")
            return r.resolve(true);
        if (cmd == "request_permission" || cmd == "permission_state")
            return r.resolve("granted");
        if (cmd == "notify" || cmd == "show") {
            const Json& a = inv.args;
            // A missing or non-string title or body is sent as empty text.
            std::string title = a.is_object() && a.contains("title") && a["title"].is_string() ? a["title"].get<std::string>() : "";
            std::string body = a.is_object() && a.contains("body") && a["body"].is_string() ? a["body"].get<std::string>() : "";
            return answer_void(r, app.notify(title, body));
        }
        return r.resolve(nullptr);
    }
    if (plugin == "process") {
        if (cmd == "exit") {
            int code = 0;
            if (inv.args.is_object() && inv.args.contains("code") && inv.args["code"].is_number_integer())
                code = inv.args["code"].get<int>();
            // Answers before requesting exit, so the page gets its reply before shutdown starts; a
            // missing or non-integer code exits with 0.
            r.resolve(nullptr);
            app.request_exit(code);
            return;
        }
        if (cmd == "restart") {
            r.resolve(nullptr);
            app.request_restart();
            return;
        }
    }
    if (plugin == "updater")
        return updater::handle_command(app, cmd, inv);
    r.reject(command_not_found(inv.name));
}

}  // namespace shell
