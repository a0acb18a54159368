// The changelog and main windows as X sees them: built once, brought back from every road.
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include "core/http_curl.h"
#include "driven_program.h"

using desktop_test::capture;
using desktop_test::DrivenProgram;
using desktop_test::eventually;
using desktop_test::settle;
using namespace std::chrono_literals;

namespace {

// Ids of the program's windows whose name matches `pattern` (xdotool's regular expression), in
// decimal: GTK's leader windows (another class) and pop-up menus (override-redirect) left out.
std::vector<std::string> windows_named(const std::string& pattern) {
    std::istringstream in(capture("xdotool search --name '" + pattern + "' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; in >> id;) {
        bool ours =
            capture("xprop -id " + id + " WM_CLASS").find("\"com.fenmarch.trellion\", \"Trellion\"") !=
            std::string::npos;
        bool popup = capture("xwininfo -id " + id).find("Override Redirect State: yes") != std::string::npos;
        if (ours && !popup)
            ids.push_back(id);
    }
    return ids;
}

bool viewable(const std::string& id) {
    return capture("xwininfo -id " + id).find("Map State: IsViewable") != std::string::npos;
}

// With no window manager, a window the X server unmaps behind the program's back is what GTK takes
// for minimised.
void minimise(const std::string& id) {
    capture("xdotool windowunmap --sync " + id);
}

std::string focused_window() {
    return capture("xdotool getwindowfocus 2>/dev/null | tr -d '\\n'");
}

}  // namespace

TEST(ChangelogWindow, OpensOnceFromTheMenuAndComesBackFromTheCommand) {
    DrivenProgram p;
    ASSERT_EQ(p.failure(), "");
    const std::string title = "Trellion — Update Logs";
    EXPECT_TRUE(windows_named(title).empty());

    // File ▸ Update Logs… in the main window's menu bar: the first menu, its second item.
    auto main = windows_named("^Trellion$");
    ASSERT_EQ(main.size(), 1u) << capture("xwininfo -root -tree");
    capture("xdotool mousemove --window " + main[0] + " 18 10 click 1");
    std::this_thread::sleep_for(400ms);
    capture("xdotool key Down Down Return");
    ASSERT_TRUE(eventually([&] { return windows_named(title).size() == 1; }))
        << capture("xwininfo -root -tree");
    const std::string id = windows_named(title)[0];
    ASSERT_TRUE(eventually([&] { return viewable(id); }));

    std::string info = capture("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 520"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
    std::string hints = capture("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 420 by 480"), std::string::npos) << hints;
    EXPECT_NE(capture("xprop -id " + id + " _NET_WM_NAME").find("\"" + title + "\""), std::string::npos);

    // Minimised, then asked for again by the command: the same window, shown and focused.
    minimise(id);
    ASSERT_FALSE(viewable(id));
    auto opened = p.run_async(settle("__TRELLION_BRIDGE__.invoke('open_changelog')"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, desktop_test::Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(eventually([&] { return viewable(id); })) << "the minimised window comes back";
    EXPECT_TRUE(eventually([&] { return focused_window() == id; })) << focused_window();
    EXPECT_EQ(windows_named(title), std::vector<std::string>{id}) << "no second window";
}

TEST(MainWindow, ComesBackShownAndFocusedWhenASignInEnds) {
    DrivenProgram p;
    ASSERT_EQ(p.failure(), "");

    auto main = windows_named("^Trellion$");
    ASSERT_EQ(main.size(), 1u);
    minimise(main[0]);
    ASSERT_FALSE(viewable(main[0]));

    // The end of a browser sign-in (here a refused one) brings the main window forward.
    auto started = p.run_async(settle("__TRELLION_BRIDGE__.invoke('auth_browser_start', {})"));
    ASSERT_TRUE(started.ok() && (*started)["ok"] == true)
        << (started.ok() ? started->dump() : started.error());
    std::string url = (*started)["value"];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(url, m, std::regex(R"(state=([0-9a-f]+)&port=(\d+))"))) << url;
    auto http = core::http::make_client({5s, std::nullopt});
    // The browser comes back with a code the service does not know (or cannot be reached about).
    auto answer = http->send({"GET",
                              "http://127.0.0.1:" + m[2].str() + "/callback?code=unknown&state=" + m[1].str(),
                              {},
                              std::nullopt});
    ASSERT_TRUE(answer.ok()) << answer.error();

    EXPECT_TRUE(eventually([&] { return viewable(main[0]); })) << "shown again";
    EXPECT_TRUE(eventually([&] { return focused_window() == main[0]; })) << focused_window();
}
