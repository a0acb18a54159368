// The program as a user meets it, against the test's own dev service: signing in through the browser,
// timing a task from the interface, a timer started elsewhere taken over and quitting, and updates.
// Runs under scripts/with-keyring, so the token goes to a real Secret Service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <devservice/server.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "core/http_curl.h"
#include "driven_program.h"
#include "platform/linux/secret_credential_store.h"

// Last: Xlib's macros (None, Status, Bool) would spoil the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using desktop_test::DrivenProgram;
using desktop_test::eventually;
using desktop_test::Json;
using desktop_test::read_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const kElement = "element-6066-11e4-a52e-4f735466cecf";

// XPath of an element whose text (or accessible label) is `text`.
std::string button(const std::string& text) {
    return "//button[normalize-space(.)='" + text + "' or @aria-label='" + text + "']";
}
std::string with_text(const std::string& text) {
    return "//*[contains(normalize-space(.),\"" + text + "\")]";
}

// Walks the interface through WebDriver: elements are found, clicked and typed into as a user would.
class User {
public:
    explicit User(DrivenProgram& p) : m_p(p) {}

    // The element's id once it is there and shown; empty after `limit`.
    std::string find(const std::string& xpath, std::chrono::milliseconds limit = 15s) {
        std::string id;
        eventually(
            [&] {
                auto found = m_p.session_command("POST", "/element", {{"using", "xpath"}, {"value", xpath}});
                if (!found || !found->contains(kElement))
                    return false;
                id = (*found)[kElement].get<std::string>();
                auto shown = m_p.session_command("GET", "/element/" + id + "/displayed");
                return shown && *shown == true;
            },
            limit);
        return id;
    }
    bool sees(const std::string& xpath, std::chrono::milliseconds limit = 15s) {
        return !find(xpath, limit).empty();
    }
    // Clicks the element once it has stopped moving (a click is aimed at where it is drawn, so one
    // sent during a screen's entrance can land beside it), again while a dialog's entrance covers it.
    core::Result<void> click(const std::string& xpath, std::chrono::milliseconds limit = 15s) {
        std::string last = "not found";
        std::optional<Json> rect;
        bool clicked = eventually(
            [&] {
                std::string id = find(xpath, 1s);
                if (id.empty())
                    return false;
                auto now = m_p.session_command("GET", "/element/" + id + "/rect");
                if (!now)
                    return false;
                const bool settled = rect && *rect == *now;
                rect = *now;
                if (!settled) {
                    last = "still moving";
                    return false;
                }
                auto r = m_p.session_command("POST", "/element/" + id + "/click", Json::object());
                if (!r)
                    last = r.error();
                return r.ok();
            },
            limit);
        if (!clicked)
            return core::fail(xpath + ": " + last);
        return {};
    }
    core::Result<void> type(const std::string& xpath, const std::string& text) {
        std::string id = find(xpath);
        if (id.empty())
            return core::fail(xpath + ": not found");
        auto r = m_p.session_command("POST", "/element/" + id + "/value", {{"text", text}});
        if (!r)
            return core::fail(r.error());
        return {};
    }

private:
    DrivenProgram& m_p;
};

// A plain X window with a title, made the active one as a window manager would.
class ForegroundWindow {
public:
    explicit ForegroundWindow(const std::string& title) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, 0, 0, 200, 100, 0, 0, 0);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                        XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(m_display, m_window);
        XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&m_window), 1);
        XSync(m_display, False);
    }
    ~ForegroundWindow() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ForegroundWindow(const ForegroundWindow&) = delete;
    ForegroundWindow& operator=(const ForegroundWindow&) = delete;
    bool ok() const { return m_display != nullptr; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The program's tray indicator as a panel sees it, on the session bus.
class TrayIndicator {
public:
    explicit TrayIndicator(pid_t program) : m_program(program) {}

    // The indicator's label; none while the program has no indicator on the bus.
    std::optional<std::string> label() {
        auto got = call("", "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem XAyatanaLabel");
        std::smatch m;
        if (!got || !std::regex_search(*got, m, std::regex("<'([^']*)'>")))
            return std::nullopt;
        return m[1].str();
    }
    // Clicks the menu item with this label, as the panel does for a click in the tray's menu.
    bool click(const std::string& item) {
        auto layout = call("/Menu", "com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'");
        std::smatch m;
        if (!layout ||
            !std::regex_search(*layout, m, std::regex("<\\((\\d+), \\{[^}]*'label': <'" + item + "'>")))
            return false;
        return call("/Menu", "com.canonical.dbusmenu.Event " + m[1].str() + " clicked '<int32 0>' 0")
            .has_value();
    }

private:
    std::optional<std::string> call(const std::string& path, const std::string& method) {
        const std::string object = "/org/ayatana/NotificationItem/com_fenmarch_trellion_main" + path;
        if (!m_name.empty())
            return call_on(m_name, object, method);
        // The program has several connections; the indicator lives on one of them.
        const std::string bus =
            "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method ";
        std::string names = desktop_test::capture(bus + "org.freedesktop.DBus.ListNames");
        std::regex unique("'(:1\\.[0-9]+)'");
        for (std::sregex_iterator it(names.begin(), names.end(), unique), end; it != end; ++it) {
            const std::string name = (*it)[1].str();
            std::string owner = desktop_test::capture(
                bus + "org.freedesktop.DBus.GetConnectionUnixProcessID " + name + " 2>/dev/null");
            if (owner.find("(uint32 " + std::to_string(m_program) + ",)") == std::string::npos)
                continue;
            if (auto answer = call_on(name, object, method)) {
                m_name = name;
                return answer;
            }
        }
        return std::nullopt;
    }
    static std::optional<std::string> call_on(const std::string& name, const std::string& object,
                                              const std::string& method) {
        std::string out =
            desktop_test::capture("gdbus call --session --timeout 2 --dest " + name + " --object-path " +
                                  object + " --method " + method + " 2>/dev/null");
        if (out.empty())
            return std::nullopt;
        return out;
    }

    pid_t m_program;
    std::string m_name;
};

// The dev service on a private port, a stand-in browser on the PATH, and the test build of the program
// that talks to that service.
class UserJourney : public ::testing::Test {
protected:
    UserJourney() {
        server.start();
        ::setenv("TRELLION_TEST_SERVICE", server.base_url().c_str(), 1);
        char tmpl[] = "/tmp/trellion-journey-XXXXXX";
        bin = ::mkdtemp(tmpl);
        opened = bin / "opened.txt";
        // The browser the program hands addresses to: it only writes them down; the test follows them.
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << opened.string() << "\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
        (void)keyring->remove(kTokenTarget);
    }
    ~UserJourney() override {
        ::setenv("PATH", path.c_str(), 1);
        ::unsetenv("TRELLION_TEST_SERVICE");
        std::error_code ec;
        fs::remove_all(bin, ec);
    }

    std::unique_ptr<DrivenProgram> launch() {
        return std::make_unique<DrivenProgram>(std::function<void(const fs::path&)>{},
                                               TRELLION_UPDATE_CURRENT);
    }

    // The address the program gave the browser, followed as a browser would: the service's page answers
    // with a redirect to the program's loopback listener.
    core::Result<void> follow_sign_in_link() {
        std::string address;
        if (!eventually(
                [&] {
                    address = read_file(opened);
                    return !address.empty();
                },
                15s))
            return core::fail("nothing was opened in the browser");
        address = address.substr(0, address.find('\n'));
        auto http = core::http::make_client({10s, std::nullopt});
        auto page = http->send({"GET", address, {}, std::nullopt});
        if (!page || page->status != 302)
            return core::fail("the sign-in page did not redirect: " + address);
        const std::string location = page->header("location").value_or("");
        auto callback = http->send({"GET", location, {}, std::nullopt});
        if (!callback || callback->status != 200)
            return core::fail("the program's listener did not take the code: " + location);
        return {};
    }

    // Signs in from the interface's first screen and waits for the timer screen.
    void sign_in(DrivenProgram& p, User& u) {
        ASSERT_TRUE(u.type("//input[@id='tl-sign-in-email']", "mara.lindqvist@trellion.test").ok());
        ASSERT_TRUE(u.click(button("Continue")).ok());
        ASSERT_TRUE(u.sees(with_text("Finish in your")));
        auto followed = follow_sign_in_link();
        ASSERT_TRUE(followed.ok()) << followed.error() << "\n" << p.log();
        ASSERT_TRUE(u.sees("//*[@data-screen='timer']", 20s)) << p.log();
    }

    // Picks the task in the picker and starts it, answering what the interface asks on the way: the
    // day's mood, the recording notice and, for a task timed by sections, the section.
    void start_task(DrivenProgram& p, User& u, const std::string& task, const std::string& section) {
        ASSERT_TRUE(u.click("//*[@title='Change project & task']").ok());
        ASSERT_TRUE(u.click("//button[contains(.,'Northwind Studio')]").ok());
        ASSERT_TRUE(u.click("//button[contains(.,'Website relaunch')]").ok());
        ASSERT_TRUE(u.click("//button[contains(.,'" + task + "')]").ok());
        ASSERT_TRUE(u.click(button("Start timer")).ok());
        const std::string tracking = "//*[contains(@class,'tl-state')][normalize-space(.)='Tracking']";
        bool started = eventually(
            [&] {
                if (u.sees("//button[@role='radio'][normalize-space(.)='Good']", 300ms)) {
                    (void)u.click("//button[@role='radio'][normalize-space(.)='Good']", 2s);
                    (void)u.click(button("Save mood"), 2s);
                }
                if (u.sees(button("Start the timer"), 300ms))
                    (void)u.click(button("Start the timer"), 2s);
                if (!section.empty() && u.sees("//input[@value='" + section + "']/..", 300ms)) {
                    (void)u.click("//label[.//input[@value='" + section + "']]", 2s);
                    (void)u.click("//button[starts-with(normalize-space(.),'Start 0')]", 2s);
                }
                return u.sees(tracking, 300ms);
            },
            30s);
        ASSERT_TRUE(started) << p.log();
    }

    static constexpr const char* kTokenTarget = "Brannovale/auth_token";
    devservice::Server server{devservice::Options{.port = 0, .live_ping_interval = 0ms}};
    std::shared_ptr<platform::CredentialStore> keyring =
        platform::linux_desktop::make_secret_credential_store();
    fs::path bin, opened;
    std::string path;
};

TEST_F(UserJourney, SignsInThroughTheBrowserAndTheTokenLandsInTheKeyring) {
    auto p = launch();
    ASSERT_EQ(p->failure(), "");
    User u(*p);
    ASSERT_TRUE(u.sees("//*[@data-screen='sign-in']"));
    sign_in(*p, u);
    EXPECT_TRUE(u.sees(with_text("Signed in as mara.lindqvist@trellion.test"), 5s));
    EXPECT_NE(read_file(opened).find("/desktop-auth?"), std::string::npos) << read_file(opened);
    EXPECT_NE(read_file(opened).find("email=mara.lindqvist%40trellion.test"), std::string::npos);
    auto stored = keyring->read(kTokenTarget);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_TRUE(stored->has_value());
    EXPECT_EQ(*stored, server.last_issued_token());

    // The page's policy names this service's origins (the live channel's too).
    auto csp = p->run_async(
        "fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')), (e) => "
        "done(String(e)));");
    ASSERT_TRUE(csp.ok()) << csp.error();
    const std::string policy = csp->is_string() ? csp->get<std::string>() : csp->dump();
    EXPECT_NE(policy.find(" " + server.base_url()), std::string::npos) << policy;
    EXPECT_NE(policy.find(" " + server.ws_base()), std::string::npos) << policy;
}

TEST_F(UserJourney, TimesASectionFromTheInterfaceAndTheEntriesReachTheService) {
    auto p = launch();
    ASSERT_EQ(p->failure(), "");
    User u(*p);
    sign_in(*p, u);
    ForegroundWindow editor("Quarterly plan.odt - Writer");
    ASSERT_TRUE(editor.ok());

    start_task(*p, u, "WEB-18", "sec_web18_forms");
    auto running = server.running_timers();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].task_code, "WEB-18");
    EXPECT_EQ(running[0].section_id, std::optional<std::string>("sec_web18_forms"));
    EXPECT_EQ(running[0].source, "desktop");
    // The page's live channel to the service is open under the test build's policy.
    EXPECT_TRUE(eventually([&] {
        for (const auto& c : server.live_clients())
            if (c.open && c.user_id == "u_mara")
                return true;
        return false;
    })) << p->log();

    // The tray's label ticks with the running time.
    TrayIndicator tray(p->program_pid());
    std::string label;
    EXPECT_TRUE(eventually(
        [&] {
            label = tray.label().value_or("");
            return !label.empty() && label != "00:00" && label != "00:00:00";
        },
        10s))
        << label;
    const std::string first = label;
    EXPECT_TRUE(eventually([&] { return (label = tray.label().value_or("")) != first; }, 5s)) << label;

    // Long enough in front for the tracker to see the window more than once.
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(u.click(button("Stop timer")).ok());
    ASSERT_TRUE(u.type("//textarea[@aria-label='Note']", "Checked the form labels").ok());
    ASSERT_TRUE(u.click(button("Stop & submit session")).ok());
    EXPECT_TRUE(u.sees("//*[contains(@class,'tl-state')][normalize-space(.)='Awaiting']")) << p->log();

    const std::string session = running[0].id;
    auto ended = server.timer_session(session);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->end_reason, "manual");
    EXPECT_EQ(ended->notes, "Checked the form labels");
    ASSERT_TRUE(eventually([&] { return !server.entries(session).empty(); }, 15s)) << p->log();
    bool seen = false;
    for (const auto& e : server.entries(session))
        seen = seen || e.item.value("title", "") == "Quarterly plan.odt - Writer";
    EXPECT_TRUE(seen) << p->log();
    // The tray's time is cleared once nothing runs.
    EXPECT_TRUE(eventually([&] { return tray.label() == std::optional<std::string>(""); }))
        << tray.label().value_or("no indicator");
}

TEST_F(UserJourney, TakesOverATimerStartedElsewhereAndQuitStopsIt) {
    // Running in the web app, started a minute and a half ago, before the program starts.
    devservice::StartTimer elsewhere{.workspace_id = "w1",
                                     .project_code = "WEB",
                                     .task_code = "WEB-12",
                                     .user_id = "u_mara",
                                     .started_at = devservice::Clock::now() - 90s};
    const std::string session = server.start_timer(elsewhere).id;
    auto p = launch();
    ASSERT_EQ(p->failure(), "");
    User u(*p);
    sign_in(*p, u);
    ASSERT_TRUE(p->run("window.__TRELLION_BRIDGE__.listen('brannoval:timer-adopted',"
                       " (e) => { window.__adopted = e.payload.id; }); return true;")
                    .ok());
    ForegroundWindow terminal("deploy.log - Terminal");
    ASSERT_TRUE(terminal.ok());
    // Nothing is recorded until the notice is accepted; then this desktop takes the timer on.
    ASSERT_TRUE(u.click(button("Start the timer")).ok()) << p->log();
    EXPECT_TRUE(eventually([&] {
        auto adopted = p->run("return window.__adopted || null;");
        return adopted.ok() && *adopted == session;
    })) << p->log();
    EXPECT_TRUE(u.sees("//*[contains(@class,'tl-task-title')][normalize-space(.)='Hero section redesign']"));
    EXPECT_TRUE(u.sees("//*[contains(@class,'tl-state')][normalize-space(.)='Tracking']"));
    EXPECT_EQ(desktop_test::count_of(p->log(), "Adopt: timing session " + session), 1) << p->log();

    fs::path ledger;
    for (const auto& f : fs::recursive_directory_iterator(p->data_home()))
        if (f.path().filename() == "kv-daily_ledger.json")
            ledger = f.path();
    const std::string before = ledger.empty() ? "" : read_file(ledger);
    std::this_thread::sleep_for(4s);  // the tracker looks every few seconds

    // Quit from the tray's menu.
    ASSERT_TRUE(TrayIndicator(p->program_pid()).click("Quit Trellion")) << p->log();
    ASSERT_TRUE(p->wait_program_end(30s)) << p->log();
    auto ended = server.timer_session(session);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->end_reason, "quit");
    auto presence = server.presence_reports();
    ASSERT_FALSE(presence.empty());
    EXPECT_EQ(presence.back().kind, "closed");
    EXPECT_EQ(presence.back().user_id, "u_mara");
    // What the tracker saw of the taken-on session went up before the program ended.
    bool seen = false;
    for (const auto& e : server.entries(session))
        seen = seen || e.item.value("title", "") == "deploy.log - Terminal";
    EXPECT_TRUE(seen) << p->log();
    // The day's ledger counts the quit session's time.
    for (const auto& f : fs::recursive_directory_iterator(p->data_home()))
        if (f.path().filename() == "kv-daily_ledger.json")
            ledger = f.path();
    ASSERT_FALSE(ledger.empty());
    // Once: the quit sequence writes it and the window, which hears the stop on its live channel too,
    // does not add it again. The sequence counts up to the end of its settle wait.
    const std::string after = read_file(ledger);
    auto counted = core::json::parse(after);
    ASSERT_TRUE(counted) << after;
    auto earlier = core::json::parse(before.empty() ? "{}" : before);
    ASSERT_TRUE(earlier) << before;
    ASSERT_TRUE(ended->ended_at);
    const auto length =
        std::chrono::duration_cast<std::chrono::seconds>(*ended->ended_at - ended->started_at).count();
    EXPECT_EQ(counted->value("sessions", 0), earlier->value("sessions", 0) + 1) << before << " -> " << after;
    const auto added =
        counted->value("totalSec", std::int64_t{0}) - earlier->value("totalSec", std::int64_t{0});
    EXPECT_GE(added, length - 1) << before << " -> " << after;
    EXPECT_LE(added, length + 6) << before << " -> " << after;
    EXPECT_EQ(desktop_test::count_of(p->log(), "exit request goes through (code 0)"), 1) << p->log();

    // Started again while another timer runs elsewhere: signed in and with the notice accepted, the
    // program takes it on at start-up without asking anything (the page already shows it, so no toast).
    char tmpl[] = "/tmp/trellion-journey-data-XXXXXX";
    const fs::path kept = ::mkdtemp(tmpl);
    fs::copy(p->data_home(), kept, fs::copy_options::recursive);
    p.reset();
    elsewhere.task_code = "WEB-21";
    const std::string next = server.start_timer(elsewhere).id;
    auto again = std::make_unique<DrivenProgram>(
        [&](const fs::path& home) { fs::copy(kept, home, fs::copy_options::recursive); },
        TRELLION_UPDATE_CURRENT);
    fs::remove_all(kept);
    ASSERT_EQ(again->failure(), "");
    User u2(*again);
    EXPECT_TRUE(
        u2.sees("//*[contains(@class,'tl-task-title')][normalize-space(.)='Cookie banner review']", 20s))
        << again->log();
    EXPECT_TRUE(u2.sees("//*[contains(@class,'tl-state')][normalize-space(.)='Tracking']"));
    EXPECT_EQ(desktop_test::count_of(again->log(), "Adopt: timing session " + next), 1) << again->log();
    EXPECT_TRUE(eventually([&] {
        return again->log().find("title='deploy.log - Terminal'") != std::string::npos;
    })) << again->log();
}

TEST_F(UserJourney, SettingsFindsTheNewerReleaseAndTheUpdateLogsShowTheServiceChangelog) {
    auto p = launch();
    ASSERT_EQ(p->failure(), "");
    User u(*p);
    sign_in(*p, u);
    devservice::Release next = server.release();
    next.version = "0.9.8";
    next.notes = "Sections remember the last one you picked.";
    next.package = "not installed by this test";
    server.set_release(next);

    ASSERT_TRUE(u.click(button("Settings")).ok());
    ASSERT_TRUE(u.click(button("Check for updates")).ok());
    EXPECT_TRUE(u.sees(with_text("Version 0.9.8 is ready to install"))) << p->log();
    EXPECT_TRUE(u.sees(button("Install v0.9.8")));
    // Back on the timer screen the banner offers it too; nothing is installed unless it is clicked.
    ASSERT_TRUE(u.click(button("Close settings")).ok());
    EXPECT_TRUE(u.sees(with_text("Update 0.9.8 available"))) << p->log();
    ASSERT_TRUE(u.click(button("Settings")).ok());

    auto before = p->session_command("GET", "/window/handles");
    ASSERT_TRUE(before.ok()) << before.error();
    ASSERT_TRUE(u.click(button("Update logs")).ok());
    std::string changelog;
    ASSERT_TRUE(eventually(
        [&] {
            auto handles = p->session_command("GET", "/window/handles");
            if (!handles || handles->size() <= before->size())
                return false;
            for (const Json& h : *handles)
                if (std::find(before->begin(), before->end(), h) == before->end())
                    changelog = h.get<std::string>();
            return true;
        },
        15s))
        << p->log();
    ASSERT_TRUE(p->session_command("POST", "/window", {{"handle", changelog}}).ok());
    EXPECT_TRUE(u.sees(with_text("Update logs")));
    EXPECT_TRUE(u.sees(with_text("Sections remember the last one you picked."))) << p->log();
    EXPECT_TRUE(u.sees(with_text("0.9.8")));
}

}  // namespace
