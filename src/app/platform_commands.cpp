#include "app/platform_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/settings_pages.h"

namespace app::platform_commands {
namespace {

using host::Call;
using host::Json;
using host::Runs;
using Answer = core::Result<Json>;

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The browsers that may be asked for automation access, in the order they are listed.
constexpr std::string_view kBrowsers[] = {"Arc", "Google Chrome", "Safari", "Firefox"};

// No browser on this system asks the user before it may be automated.
std::vector<std::string> detected_browsers() {
    return {};
}

// The entries of kBrowsers found among `detected` (ASCII case ignored), as {name, status "granted"}.
Json browser_access(const std::vector<std::string>& detected) {
    Json list = Json::array();
    for (std::string_view name : kBrowsers) {
        bool found = std::any_of(detected.begin(), detected.end(),
                                 [&](const std::string& d) { return equal_ascii_nocase(d, name); });
        if (found)
            list.push_back(Json{{"name", name}, {"status", "granted"}});
    }
    return list;
}

// "granted" for a browser of the table named exactly but for ASCII case; "unanswered" otherwise.
std::string_view browser_access_answer(std::string_view name) {
    bool known = std::any_of(std::begin(kBrowsers), std::end(kBrowsers),
                             [&](std::string_view b) { return equal_ascii_nocase(name, b); });
    return known ? "granted" : "unanswered";
}

}  // namespace

std::string_view platform_name() {
#ifdef _WIN32
    return "windows";
#else
    return "linux";
#endif
}

void register_commands(host::CommandTable& table) {
    // The same exit request as every other way out, so the quit sequence runs.
    table.add("quit_app", Runs::Sync, [](Call& call) -> Answer {
        call.app.request_exit(0);
        return host::null_answer();
    });
    table.add("get_platform", Runs::Sync, [](Call&) -> Answer { return Json(platform_name()); });

    table.add("open_media_settings", Runs::Sync, [](Call& call) -> Answer {
        auto kind = call.args.text("kind");
        if (!kind)
            return std::move(kind).take_error();
        if (auto page = platform::media_settings_page(*kind))
            call.app.state<platform::SettingsPagesState>().pages->open(*page);
        return host::null_answer();
    });
    // These pages exist on other systems only; the web interface asks for them only there.
    table.add("open_automation_settings", Runs::Sync, [](Call&) -> Answer { return host::null_answer(); });
    table.add("open_screen_recording_settings", Runs::Sync,
              [](Call&) -> Answer { return host::null_answer(); });
    table.add("check_macos_permissions", Runs::Sync, [](Call&) -> Answer {
        return Json{{"screen_recording", true}, {"automation", true}};
    });

    table.add("notification_status", Runs::Async, [](Call&) -> Answer { return Json("authorized"); });
    table.add("native_notification_send", Runs::Async, [](Call& call) -> Answer {
        if (auto title = call.args.text("title"); !title)
            return std::move(title).take_error();
        if (auto body = call.args.optional_text("body"); !body)
            return std::move(body).take_error();
        if (auto sound = call.args.optional_flag("sound"); !sound)
            return std::move(sound).take_error();
        // Desktop notifications go through the notification plug-in.
        return core::fail("native notifications are macOS-only; use the plugin");
    });
    table.add("native_notification_permission", Runs::Async, [](Call& call) -> Answer {
        if (auto prompt = call.args.flag("prompt"); !prompt)
            return std::move(prompt).take_error();
        return Json(true);
    });
    table.add("browser_access_status", Runs::Async, [](Call&) -> Answer {
        std::vector<std::string> detected = detected_browsers();
        return browser_access(detected);
    });
    table.add("request_browser_access", Runs::Async, [](Call& call) -> Answer {
        auto name = call.args.text("name");
        if (!name)
            return std::move(name).take_error();
        return Json(browser_access_answer(*name));
    });
}

}  // namespace app::platform_commands
