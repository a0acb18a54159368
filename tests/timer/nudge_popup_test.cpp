/*
 * Checks the nudge pop-up in three ways: where it is placed on a monitor, how a window label
 * yields its number, and how it lives against the headless shell with a virtual clock. A pop-up is
 * built hidden, is shown when its page sends nudge_ready, and closes 60 s after it was built.
 * Without a ready within 5 s it gives way to a notification. A newer pop-up, main-window focus,
 * opening, declining, session tracking and the main window's end each close it, and a pop-up that
 * cannot be built or placed notifies at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "app/commands.h"
#include "app/events.h"
#include "session/dismiss_nudge.h"
#include "session/nudge_state.h"
#include "session/session_state.h"
#include "support/app_fixture.h"
#include "timer/nudge_popup.h"

using namespace std::chrono_literals;
using shell::headless::HeadlessWindow;
using testing_support::AppFixture;

namespace {

// The notification text the fallback must carry word for word.
constexpr const char* kFallback = "You're working with no timer running. Start one?";

// Arguments are origin, size, work-area origin, work-area size and scale, in physical pixels as
// the geometry cases read them.
shell::Monitor monitor(shell::Position origin, shell::Size size, shell::Position work_origin,
                       shell::Size work, double scale) {
    return shell::Monitor{"m", origin, size, work_origin, work, scale};
}

// The pop-up against the headless shell: only the dispatcher and the window handler run, so no
// background loop of the setup hook acts on the pop-up while virtual time passes.
class NudgePopup : public ::testing::Test {
protected:
    // Only the invoke handler and the main-window event handler are installed. A failed start is
    // reported but does not stop the test.
    explicit NudgePopup(shell::headless::HeadlessOptions options = {}) : f(std::move(options), false) {
        shell::Handlers h;
        h.invoke = app::invoke_handler;
        h.window_event = app::on_main_window_event;
        f.app().manage<session::SessionState>();
        EXPECT_TRUE(f.app().start(std::move(h)).ok());
    }

    // Waits until every task has parked in a clock wait or ended.
    void settle() {
        // Polls for up to 2000 rounds of 1 ms real time. If tasks are still running after that,
        // the test is marked failed but goes on.
        for (int i = 0; i < 2000; ++i) {
            if (f.clock().parked() == f.app().runtime().live_tasks())
                return;
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "tasks did not settle";
    }
    // Settling first lets each task reach its clock wait before time moves. Settling after lets
    // every wait that fell due run before the test looks.
    void advance(core::Duration d) {
        settle();
        f.clock().advance(d);
        settle();
    }

    // Pop-ups are labelled nudge-<n>, and in these tests n counts the show_nudge calls from 1. The
    // result is null when no such window exists.
    std::shared_ptr<HeadlessWindow> popup(std::uint64_t id) {
        return f.app().headless_window("nudge-" + std::to_string(id));
    }
    bool visible(std::uint64_t id) {
        auto w = popup(id);
        return w && *w->is_visible();
    }
    shell::Answer ready_from(const std::string& window) { return f.call("nudge_ready", {}, window); }
    std::size_t notifications() { return f.app().notifications().size(); }
    session::NudgeStatus status() { return (*session::nudge_state(f.app()).record.lock())->status; }

    AppFixture f;
};

}  // namespace

// The expected point is the work area's right and bottom edge in logical pixels, less the 340 x
// 116 pop-up and an 8 px margin. With a bottom panel at scale 1: 1920 - 340 - 8 = 1572 and 1040 -
// 116 - 8 = 916. At scale 1.25 the 2560 x 1440 area is 2048 x 1152, giving 1700 and 1028. An empty
// work area falls back to the whole monitor. A scale that is zero, negative, NaN or infinite, or
// an infinite size, gives no point.
TEST(NudgeGeometry, BottomRightOfTheWorkAreaInLogicalPixels) {
    using P = std::optional<shell::Position>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<shell::Monitor> monitor;
        P expected;
    } cases[] = {
        {"whole monitor as work area, scale 1.25", monitor({0, 0}, {2560, 1440}, {0, 0}, {2560, 1440}, 1.25),
         shell::Position{1700, 1028}},
        {"panel at the bottom", monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1),
         shell::Position{1572, 916}},
        {"panel at the left, scale 2", monitor({0, 0}, {3840, 2160}, {96, 0}, {3744, 2160}, 2),
         shell::Position{1572, 956}},
        {"monitor right of another", monitor({1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1),
         shell::Position{2852, 900}},
        {"no work area reported: the whole monitor", monitor({0, 0}, {1920, 1080}, {0, 0}, {0, 0}, 1),
         shell::Position{1572, 956}},
        {"no monitor", std::nullopt, std::nullopt},
        {"scale 0", monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 0), std::nullopt},
        {"negative scale", monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, -1), std::nullopt},
        {"scale not a number", monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, nan), std::nullopt},
        {"infinite scale", monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, inf), std::nullopt},
        {"infinite size", monitor({0, 0}, {inf, 1080}, {0, 0}, {inf, 1080}, 1), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timer::nudge_position(c.monitor), c.expected) << c.name;
}

// Only the exact, case-sensitive prefix nudge- followed by decimal digits alone counts. Leading
// zeros are allowed, and the value must fit in 64 bits.
TEST(NudgeGeometry, LabelNumbersAreDigitsOnly) {
    using N = std::optional<std::uint64_t>;
    struct Case {
        const char* label;
        N expected;
    } cases[] = {
        {"nudge-7", 7},
        {"nudge-007", 7},
        {"nudge-18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"nudge-18446744073709551616", std::nullopt},  // one past 64 bits
        {"nudge-99999999999999999999999", std::nullopt},
        {"nudge-", std::nullopt},
        {"nudge-+", std::nullopt},
        {"nudge-+7", std::nullopt},
        {"nudge--3", std::nullopt},
        {"nudge-3a", std::nullopt},
        {"nudge- 3", std::nullopt},
        {"Nudge-3", std::nullopt},
        {"main", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timer::nudge_label_number(c.label), c.expected) << c.label;
}

// Times run from the build. The ready at 4.9 s shows the pop-up without focus, and the check at 5
// s finds it shown. It stays until 4.9 + 0.1 + 54.9 + 0.1 = 60 s, when it is destroyed with no
// task left running.
TEST_F(NudgePopup, ReadyPopupIsShownUnfocusedAndClosesSixtySecondsAfterItWasBuilt) {
    timer::show_nudge(f.app());
    auto w = popup(1);
    ASSERT_TRUE(w);
    const shell::WindowSpec& spec = w->spec();
    EXPECT_EQ(spec.url, "index.html");
    EXPECT_EQ(spec.title, "Trellion");
    EXPECT_EQ(spec.init_script, "window.__BRANNOVALE_VIEW__='nudge';");
    EXPECT_EQ(spec.size, (shell::Size{340, 116}));
    // The headless monitor is 1920 x 1080 with a 40 px panel at the bottom.
    EXPECT_EQ(spec.position, (shell::Position{1572, 916}));
    EXPECT_FALSE(spec.visible || spec.focus || spec.focusable || spec.decorations || spec.resizable ||
                 spec.shadow);
    EXPECT_TRUE(spec.always_on_top && spec.skip_taskbar && spec.visible_on_all_workspaces &&
                spec.transparent);
    EXPECT_FALSE(visible(1));

    advance(4900ms);
    ASSERT_TRUE(ready_from("nudge-1").ok);
    EXPECT_TRUE(visible(1));
    EXPECT_FALSE(*w->is_focused());
    EXPECT_EQ(status(), session::NudgeStatus::Shown);

    advance(100ms);  // the ready check finds it shown
    EXPECT_TRUE(visible(1));
    advance(54900ms);
    EXPECT_TRUE(visible(1)) << "59.9 s after it was built";
    advance(100ms);
    EXPECT_TRUE(w->destroyed());
    EXPECT_EQ(status(), session::NudgeStatus::None);
    EXPECT_EQ(notifications(), 0u);
    EXPECT_EQ(f.app().runtime().live_tasks(), 0u);
}

// With no ready by 5 s the window goes and exactly one notification is raised, titled Trellion.
TEST_F(NudgePopup, PageThatNeverReportsReadyGivesWayToTheNotification) {
    timer::show_nudge(f.app());
    advance(4900ms);
    EXPECT_TRUE(popup(1));
    EXPECT_EQ(notifications(), 0u);
    advance(100ms);
    EXPECT_FALSE(popup(1));
    ASSERT_EQ(notifications(), 1u);
    EXPECT_EQ(f.app().notifications()[0], (std::pair<std::string, std::string>{"Trellion", kFallback}));

    // A ready that comes too late shows nothing.
    EXPECT_TRUE(ready_from("nudge-1").ok);
    // The late ready still answers ok, but the status stays None and no second notification
    // follows in the next 60 s.
    EXPECT_EQ(status(), session::NudgeStatus::None);
    advance(60s);
    EXPECT_EQ(notifications(), 1u);
}

// The second pop-up is built at 2 s. The first one's ready check then falls at 5 s and the
// second's at 7 s, and 2 + 3 + 2 + 54 = 61 s is 59 s after the second was built.
TEST_F(NudgePopup, ANewPopupEndsTheOldOneAndStaleReadiesChangeNothing) {
    timer::show_nudge(f.app());
    auto first = popup(1);
    advance(2s);
    timer::show_nudge(f.app());
    EXPECT_TRUE(first->destroyed());
    auto second = popup(2);
    ASSERT_TRUE(second);

    // A ready from the destroyed nudge-1, or from labels that do not parse, leaves the status
    // Pending.
    ASSERT_TRUE(ready_from("nudge-1").ok);
    EXPECT_EQ(status(), session::NudgeStatus::Pending) << "a ready from the old pop-up";
    for (const char* other : {"nudge-+2", "nudge-02a", "main"})
        ASSERT_TRUE(ready_from(other).ok);
    EXPECT_EQ(status(), session::NudgeStatus::Pending);

    ASSERT_TRUE(ready_from("nudge-2").ok);
    ASSERT_TRUE(ready_from("nudge-2").ok);
    auto calls = second->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), 1) << "the second ready does nothing";

    advance(3s);  // the first pop-up's ready check: stale
    EXPECT_TRUE(visible(2));
    advance(2s);  // the second's: shown
    advance(54s);
    EXPECT_TRUE(visible(2)) << "59 s after the second was built";
    advance(1s);
    EXPECT_TRUE(second->destroyed());
    EXPECT_EQ(notifications(), 0u);
}

// Focus with no pop-up starts no task. In each round the pop-up is either pending or shown; the
// shown round is the second show_nudge, so nudge-2. Regaining focus closes it 600 ms later, while
// losing focus does nothing.
TEST_F(NudgePopup, MainWindowFocusClosesThePopupAfterAMoment) {
    auto main = f.app().headless_window("main");
    main->fire({shell::WindowEvent::Kind::Focused, true});
    EXPECT_EQ(f.app().runtime().live_tasks(), 0u) << "nothing to close";

    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "pending");
        timer::show_nudge(f.app());
        std::uint64_t id = shown ? 2 : 1;
        if (shown) {
            ASSERT_TRUE(ready_from("nudge-2").ok);
        }
        advance(1s);
        main->fire({shell::WindowEvent::Kind::Focused, false});
        EXPECT_TRUE(popup(id)) << "losing the focus does nothing";
        main->fire({shell::WindowEvent::Kind::Focused, true});
        advance(599ms);
        EXPECT_TRUE(popup(id));
        advance(1ms);
        EXPECT_FALSE(popup(id));
        advance(60s);
        EXPECT_EQ(notifications(), 0u) << "the ready check finds it gone";
    }
}

// Opening restores, shows and focuses the main window and closes the pop-up. Declining closes it
// without any call on the main window, and starting session tracking closes it too.
TEST_F(NudgePopup, OpenCloseAndEveryDismissalEndThePopup) {
    auto main = f.app().headless_window("main");
    main->minimize();
    timer::show_nudge(f.app());
    ASSERT_TRUE(f.call("nudge_open", {}, "nudge-1").ok);
    EXPECT_FALSE(popup(1));
    EXPECT_FALSE(*main->is_minimized());
    EXPECT_TRUE(*main->is_visible());
    EXPECT_TRUE(*main->is_focused());

    timer::show_nudge(f.app());
    auto before = main->calls().size();
    ASSERT_TRUE(f.call("nudge_close", {}, "nudge-2").ok);
    EXPECT_FALSE(popup(2));
    EXPECT_EQ(main->calls().size(), before) << "declining leaves the main window alone";

    timer::show_nudge(f.app());
    ASSERT_TRUE(f.call("start_session_tracking", {{"workspaceId", "W1"}}).ok);
    EXPECT_FALSE(popup(3));

    // Stray windows with the prefix go too.
    shell::WindowSpec stray;
    // A window labelled with the bare prefix is not a numbered pop-up, yet the next show_nudge
    // removes it.
    stray.label = "nudge-";
    ASSERT_TRUE(f.app().create_window(stray).ok());
    timer::show_nudge(f.app());
    EXPECT_FALSE(f.app().headless_window("nudge-"));
    // Destroying the main window closes pop-up 4, and none of the four pop-ups raises a
    // notification in the next 60 s.
    ASSERT_TRUE(main->destroy().ok());
    EXPECT_FALSE(popup(4)) << "the main window's end closes the pop-up";
    advance(60s);
    EXPECT_EQ(notifications(), 0u);
}

// A window that cannot be built leads to a notification once the tasks settle, and the status goes
// back to None.
TEST_F(NudgePopup, UnbuiltPopupNotifiesAtOnce) {
    f.app().fail_window_creation("no more windows");
    timer::show_nudge(f.app());
    settle();
    EXPECT_EQ(notifications(), 1u);
    EXPECT_EQ(status(), session::NudgeStatus::None);

    // An unusable record opens nothing, but the dismissal before it still clears the windows.
    f.app().fail_window_creation("");
    timer::show_nudge(f.app());
    ASSERT_TRUE(popup(2));
    // With the record poisoned, show_nudge still closes pop-up 2 but builds no pop-up 3.
    session::nudge_state(f.app()).record.poison();
    timer::show_nudge(f.app());
    EXPECT_FALSE(popup(2));
    EXPECT_FALSE(popup(3));
    advance(60s);
    EXPECT_EQ(notifications(), 1u) << "the old pop-up's check finds the record unusable";
}

namespace {

// A primary monitor with scale 0, which nudge_position turns into no point.
class NudgeWithoutMonitor : public NudgePopup {
protected:
    NudgeWithoutMonitor() : NudgePopup(options()) {}
    static shell::headless::HeadlessOptions options() {
        shell::headless::HeadlessOptions o;
        o.primary_monitor = monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 0);
        return o;
    }
};

}  // namespace

// With no place to put the pop-up, no window is built and the fallback text is sent as the
// notification body.
TEST_F(NudgeWithoutMonitor, NotifiesInsteadOfPlacingThePopupBlindly) {
    timer::show_nudge(f.app());
    settle();
    EXPECT_FALSE(popup(1));
    ASSERT_EQ(notifications(), 1u);
    EXPECT_EQ(f.app().notifications()[0].second, kFallback);
}
