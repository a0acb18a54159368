// The real program in a real window: bridge, events, origin checks, geometry and the exit path.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <thread>

#include "driven_program.h"

using desktop_test::capture;
using desktop_test::count_of;
using desktop_test::DrivenProgram;
using desktop_test::eventually;
using desktop_test::read_file;
using desktop_test::settle;
using desktop_test::Json;
using namespace std::chrono_literals;

namespace {

// The program's top-level window as X sees it: "<id>" from the window tree.
std::string main_window_id() {
    // Lists every X window with its name and class in one text, so the regex below can pick out
    // the program's top-level window by both at once.
    std::string tree = capture("xwininfo -root -tree");
    std::smatch m;
    // Matches a hex window id only when the quoted title is followed by the exact instance and
    // class pair, so other windows that share the title but carry another class are skipped.
    std::regex line(R"((0x[0-9a-f]+) "Trellion": \("com\.fenmarch\.trellion" "Trellion"\))");
    // Gives the first captured id, or an empty string when nothing matches, which callers treat as
    // the window not being there (yet).
    return std::regex_search(tree, m, line) ? m[1].str() : "";
}

}  // namespace

// Each test gets a freshly constructed DrivenProgram, and SetUp stops the test at once if it
// reports a start-up failure, so no test body runs against a program that never came up.
class Program : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(p.failure(), ""); }
    DrivenProgram p;
};

// Each call goes through the page's bridge and its settled answer is compared as whole JSON, so
// both returned values and refusal messages are checked word for word.
TEST_F(Program, BridgeAnswersCommandsAndRefusesBadCalls) {
    struct Case {
        const char* call;
        Json expect;  // {ok, value} or {ok:false, error}
    } cases[] = {
        {"__TRELLION_BRIDGE__.invoke('app_environment')",
         {{"ok", true}, {"value", {{"name", "dev"}, {"updates", true}, {"wsBase", "ws://127.0.0.1:47615"}}}}},
        {"__TRELLION_BRIDGE__.invoke('no_such_command', {})", {{"ok", false}, {"error", "command no_such_command not found"}}},
        {"__TRELLION_BRIDGE__.invoke('plugin:app|version')", {{"ok", true}, {"value", "0.9.7"}}},
        {"__TRELLION_BRIDGE__.invoke('plugin:window|inner_size')",
         {{"ok", true}, {"value", {{"height", 640}, {"width", 420}}}}},
        {"__TRELLION_BRIDGE__.invoke('plugin:shell|open', { path: 'file:///etc/passwd' })",
         {{"ok", false}, {"error", "the address is not allowed to be opened"}}},
        // The tray has no host under Xvfb; its menu and label still change without fault.
        {"__TRELLION_BRIDGE__.invoke('update_tray_menu', { running: true, activeLabel: 'ABC-1 Fix the flaky test' })"
         ".then(() => __TRELLION_BRIDGE__.invoke('update_tray_menu', { running: false }))"
         ".then(() => __TRELLION_BRIDGE__.invoke('update_tray_title', { title: '01:02:03' }))"
         ".then(() => __TRELLION_BRIDGE__.invoke('update_tray_title', {}))",
         {{"ok", true}, {"value", nullptr}}},
        {"__TRELLION_BRIDGE__.invoke('kv_write', { key: 'probe', value: 'in \"quotes\" </script>' })"
         ".then(() => __TRELLION_BRIDGE__.invoke('kv_read', { key: 'probe' }))",
         {{"ok", true}, {"value", "in \"quotes\" </script>"}}},
    };
    // Cases run one after another in the same page; the kv_write and kv_read pair depends only on
    // its own chained calls, not on any earlier case.
    for (const Case& c : cases) {
        auto got = p.run_async(settle(c.call));
        // ASSERT stops the loop when the driver could not run the script at all, while the EXPECT
        // below lets later cases still run after one wrong answer.
        ASSERT_TRUE(got.ok()) << c.call << ": " << got.error();
        EXPECT_EQ(*got, c.expect) << c.call;
    }
    // The private session bus has no notification server: libnotify's failure comes back as the answer.
    auto notified = p.run_async(settle("__TRELLION_BRIDGE__.invoke('plugin:notification|notify', "
                                       "{ title: 'Trellion', body: 'probe' })"));
    // Only the failure flag and the bus name inside the message are checked, since the rest of the
    // text comes from libnotify and D-Bus.
    ASSERT_TRUE(notified.ok()) << notified.error();
    EXPECT_EQ((*notified)["ok"], false);
    EXPECT_NE((*notified)["error"].get<std::string>().find("org.freedesktop.Notifications"), std::string::npos)
        << *notified;

    // A plain property read needs no promise to settle, so the synchronous run with a return
    // statement is enough; the only window here is labelled main.
    auto label = p.run("return __TRELLION_BRIDGE__.label;");
    ASSERT_TRUE(label.ok());
    EXPECT_EQ(*label, "main");
}

// The first emit must reach the ping listener, the other-name listener must stay silent, and the
// emit after stop() must not arrive, so exactly one entry with the payload unchanged, '</script>'
// included, proves delivery, filtering by name and unlisten.
TEST_F(Program, EventsReachListenersOfTheWindowUntilUnlisten) {
    // The page's emit goes to the native side, which sends it to every window, this one included.
    auto got = p.run_async(R"(
        const b = window.__TRELLION_BRIDGE__;
        const seen = [];
        const stop = b.listen('probe:ping', (e) => seen.push(e));
        b.listen('probe:other', () => seen.push('wrong event'));
        b.emit('probe:ping', { n: 1, text: '</script>' })
          .then(() => new Promise((r) => setTimeout(r, 200)))
          .then(() => { stop(); return b.emit('probe:ping', { n: 2 }); })
          .then(() => new Promise((r) => setTimeout(r, 200)))
          .then(() => done(seen), (e) => done({ error: String(e) }));
    )");
    // The 200 ms pauses in the script give each emit time for its trip through the native side
    // before the next step, so a late delivery is not mistaken for none.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, Json::parse(R"([{"event":"probe:ping","payload":{"n":1,"text":"</script>"}}])"));
}

TEST_F(Program, OtherOriginsCannotCallOrBeNavigatedTo) {
    // A navigation off our origin is refused: the page stays.
    auto stayed = p.run_async(R"(
        location.href = 'http://127.0.0.1:9/elsewhere';
        setTimeout(() => done(location.href), 700);
    )");
    ASSERT_TRUE(stayed.ok()) << stayed.error();
    EXPECT_EQ(*stayed, "app://localhost/index.html");

    // The empty page has no origin of ours: its calls are dropped before they reach any command.
    ASSERT_TRUE(p.navigate("about:blank").ok());
    // Posts straight to the WebKit message handler with an id, kind, cmd and args message,
    // skipping the bridge's own script, then waits 300 ms so the native side has handled or
    // dropped it before the test navigates away.
    auto posted = p.run_async(R"(
        window.webkit.messageHandlers.trellion.postMessage(
          { id: 1, kind: 'invoke', cmd: 'kv_write', args: { key: 'foreign', value: 'x' } });
        setTimeout(() => done(true), 300);
    )");
    ASSERT_TRUE(posted.ok()) << posted.error();
    // kv_read has to be called from the app's own page, so the test goes back to it before
    // checking what was stored.
    ASSERT_TRUE(p.navigate("app://localhost/index.html").ok());
    auto read = p.run_async(settle("__TRELLION_BRIDGE__.invoke('kv_read', { key: 'foreign' })"));
    ASSERT_TRUE(read.ok()) << read.error();
    // A null value means kv_write never stored the key; the log line below shows the drop was
    // deliberate and names the refused origin.
    EXPECT_EQ(*read, Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_NE(p.log().find("bridge: refused a call from about:blank"), std::string::npos) << p.log();
}

// Fetches the page, its stylesheet and its module script from the app's own scheme, checks each
// response's type and policy header, then checks that rules and at least one font actually loaded.
TEST_F(Program, AssetsComeWithTheirTypesAndTheContentSecurityPolicy) {
    auto got = p.run_async(R"(
        const css = document.querySelector('link[rel=stylesheet]').href;
        const js = document.querySelector('script[type=module]').src;
        Promise.all(['/index.html', css, js].map((u) => fetch(u).then((r) =>
            [r.headers.get('content-type'), r.headers.get('content-security-policy')])))
          .then(async (heads) => {
            await document.fonts.ready;
            done({
              heads,
              styled: document.styleSheets[0].cssRules.length > 0,
              fonts: [...document.fonts].some((f) => f.status === 'loaded'),
            });
          }, (e) => done({ error: String(e) }));
    )");
    ASSERT_TRUE(got.ok()) << got.error();
    // heads holds one [content-type, content-security-policy] pair per fetched address, in the
    // order index page, stylesheet, script.
    const Json& heads = (*got)["heads"];
    ASSERT_EQ(heads.size(), 3u) << *got;
    EXPECT_EQ(heads[0][0], "text/html; charset=utf-8");
    EXPECT_EQ(heads[1][0], "text/css; charset=utf-8");
    EXPECT_EQ(heads[2][0], "text/javascript; charset=utf-8");
    for (const Json& h : heads) {
        // headers.get gives null for a missing header, so it becomes an empty string that then
        // fails both checks with a readable message.
        std::string csp = h[1].is_string() ? h[1].get<std::string>() : "";
        // The prefix check pins the order of the first directives, while connect-src is looked for
        // anywhere in the header.
        EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval';")) << csp;
        EXPECT_NE(csp.find("connect-src 'self' app://localhost"), std::string::npos) << csp;
    }
    EXPECT_EQ((*got)["styled"], true);
    EXPECT_EQ((*got)["fonts"], true);

    // The policy's script-src has no 'unsafe-eval' ('wasm-unsafe-eval' only allows WebAssembly
    // compilation), so eval must throw and the catch answers refused.
    auto eval = p.run("try { eval('1'); return 'allowed'; } catch (e) { return 'refused'; }");
    ASSERT_TRUE(eval.ok()) << eval.error();
    EXPECT_EQ(*eval, "refused");
}

TEST_F(Program, MainWindowIs420By640AndNotResizable) {
    std::string id = main_window_id();
    // On failure the whole window tree is printed, to show what was there instead.
    ASSERT_FALSE(id.empty()) << capture("xwininfo -root -tree");
    std::string info = capture("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 420"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 640"), std::string::npos) << info;
    std::string hints = capture("xprop -id " + id + " WM_NORMAL_HINTS");
    // Equal minimum and maximum sizes in WM_NORMAL_HINTS are how a fixed size appears to X, so
    // both lines together show the window cannot be resized.
    EXPECT_NE(hints.find("minimum size: 420 by 640"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 420 by 640"), std::string::npos) << hints;

    // Pictures for people to look at (CI keeps artifacts/): the page, and the whole window with its
    // menu bar as X draws it.
    auto png = p.screenshot();
    ASSERT_TRUE(png.ok()) << png.error();
    // A PNG file begins with one signature byte followed by the ASCII letters PNG, so bytes 1 to 3
    // identify the format.
    EXPECT_EQ(png->substr(1, 3), "PNG");
    // The folder name comes from a build-time macro and is created if missing.
    std::string dir = TRELLION_ARTIFACTS;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/main-page.png", std::ios::binary) << *png;
    // The whole-window capture runs only when the import command exists, so the test does not fail
    // on machines without it.
    if (!capture("command -v import").empty())
        capture("import -window " + id + " " + dir + "/main-window.png");
}

TEST(ProgramStart, AdoptsAnOlderDataFolderBeforeThePageStoresAnything) {
    namespace fs = std::filesystem;
    // The constructor's callback prepares the data home before the program starts; here it plants
    // a folder under an older identifier holding one stored entry.
    DrivenProgram p([](const fs::path& home) {
        fs::create_directories(home / "com.fenmarch.brannovale");
        std::ofstream(home / "com.fenmarch.brannovale" / "kv-probe.json") << "\"kept\"";
    });
    ASSERT_EQ(p.failure(), "");
    // The old folder is gone once start-up has finished, and the read below returns its entry, so
    // the folder was moved into use rather than copied.
    EXPECT_FALSE(fs::exists(p.data_home() / "com.fenmarch.brannovale"));
    auto read = p.run_async(settle("__TRELLION_BRIDGE__.invoke('kv_read', { key: 'probe' })"));
    ASSERT_TRUE(read.ok()) << read.error();
    // The value is the file's exact text, quotes included, so the entry for key probe comes from
    // the planted file.
    EXPECT_EQ(*read, Json({{"ok", true}, {"value", "\"kept\""}}));
}

// Starts a fresh program for each way of asking to quit; the log must show the quit sequence and
// the exit request exactly once, so repeated or overlapping requests never run it twice.
TEST(ProgramExit, QuitSequenceRunsOnceWhateverAsksToQuit) {
    struct Case {
        const char* name;
        std::function<void(DrivenProgram&)> trigger;
    } cases[] = {
        {"quit_app", [](DrivenProgram& p) { (void)p.run("__TRELLION_BRIDGE__.invoke('quit_app');"); }},
        {"quit_app twice",
         [](DrivenProgram& p) {
             (void)p.run("__TRELLION_BRIDGE__.invoke('quit_app'); __TRELLION_BRIDGE__.invoke('quit_app');");
         }},
        {"process plug-in exit",
         [](DrivenProgram& p) { (void)p.run("__TRELLION_BRIDGE__.invoke('plugin:process|exit', { code: 0 });"); }},
        {"last window closed", [](DrivenProgram& p) { (void)p.close_window(); }},
        {"terminate signal", [](DrivenProgram& p) { ::kill(p.program_pid(), SIGTERM); }},
    };
    for (const Case& c : cases) {
        DrivenProgram p;
        ASSERT_EQ(p.failure(), "") << c.name;
        // A positive pid is required before the loop signals it, since kill with 0 would hit this
        // test's whole process group.
        ASSERT_GT(p.program_pid(), 0) << c.name;
        c.trigger(p);
        // 15 s bounds each case, so a program that hangs while quitting fails here instead of
        // stalling the suite.
        EXPECT_TRUE(p.wait_program_end(15s)) << c.name;
        std::string log = p.log();
        // count_of counts every occurrence, so a second quit sequence from a repeated request
        // would show up as 2.
        EXPECT_EQ(count_of(log, "Quit: starting the quit sequence"), 1) << c.name << "\n" << log;
        EXPECT_EQ(count_of(log, "exit request goes through (code 0)"), 1) << c.name << "\n" << log;
    }
}

TEST(ProgramExit, RestartRunsTheQuitSequenceThenStartsAgain) {
    DrivenProgram p;
    ASSERT_EQ(p.failure(), "");
    // The pid is kept from before the restart so the test can check afterwards that the driver
    // still follows the same process.
    pid_t pid = p.program_pid();
    (void)p.run("__TRELLION_BRIDGE__.invoke('plugin:process|restart');");
    // Waits for the exit request before counting start-up lines, so the second start is looked for
    // only after the first run has handed over.
    ASSERT_TRUE(eventually([&] { return p.log().find("exit request goes through") != std::string::npos; }, 30s))
        << p.log();
    // The same process starts again (its start-up line a second time) and shows its window.
    ASSERT_TRUE(eventually([&] { return count_of(p.log(), " starting\n") == 2; }, 30s)) << p.log();
    EXPECT_EQ(p.program_pid(), pid);
    EXPECT_TRUE(eventually([] { return !main_window_id().empty(); }, 30s));
    // Restart runs the quit sequence exactly once, and the second start does not run it again.
    EXPECT_EQ(count_of(p.log(), "Quit: starting the quit sequence"), 1) << p.log();
    EXPECT_EQ(count_of(p.log(), "exit request goes through"), 1) << p.log();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(p.wait_program_end(15s));
}

TEST(ProgramLinks, BlankLinksToWebAddressesGoToTheSystemHandler) {
    namespace fs = std::filesystem;
    // A stand-in xdg-open that writes down its arguments, first on the PATH the program inherits.
    char tmpl[] = "/tmp/trellion-open-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place and makes a private folder, so parallel runs
    // never share the record file.
    fs::path bin = ::mkdtemp(tmpl);
    fs::path opened = bin / "opened.txt";
    // Each call appends the argument count and then every argument on a line of its own, so one
    // call with one address writes exactly two lines.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" << opened.string() << "\"\n";
    // owner_all sets the execute bit, without which the script could not be run from PATH.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Falls back to a default when PATH is unset, so restoring it afterwards still leaves a usable
    // value.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    {
        // The program takes PATH when it starts, so PATH is put back right after construction,
        // before any ASSERT can leave the block, and later tests see the usual value.
        DrivenProgram p;
        ::setenv("PATH", path.c_str(), 1);
        ASSERT_EQ(p.failure(), "");
        // Clicks three blank-target links: a web address holding shell characters and spaces, a
        // file address and a javascript: address; only the first may reach the handler, and the
        // page itself must not move.
        auto clicked = p.run_async(R"(
            const link = (href) => {
              const a = document.createElement('a');
              a.href = href;
              a.target = '_blank';
              a.textContent = href;
              document.body.appendChild(a);
              a.click();
            };
            link('https://example.invalid/a;b$(touch x) c');
            link('file:///etc/passwd');
            link('javascript:alert(1)');
            setTimeout(() => done(location.href), 800);
        )");
        ASSERT_TRUE(clicked.ok()) << clicked.error();
        // The page is unchanged after 800 ms, so none of the three links navigated the main
        // window.
        EXPECT_EQ(*clicked, "app://localhost/index.html");
    }
    ::setenv("PATH", path.c_str(), 1);
    // The handler is a process of its own: it may write only after the program has ended.
    std::string text;
    // text is reassigned on every poll, so after the wait it holds the file's last content, which
    // is compared below.
    EXPECT_TRUE(eventually([&] { return count_of(text = read_file(opened), "\n") >= 2; }, 30s))
        << "the handler wrote the count and one address";
    // One argument, exactly the address: no shell ever saw it, and nothing else was opened.
    EXPECT_EQ(text, "1\nhttps://example.invalid/a;b$(touch%20x)%20c\n");
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing and marking the test.
    fs::remove_all(bin, ec);
}
