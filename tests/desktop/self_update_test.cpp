// Self-update end to end: the program copied into a temporary prefix updates itself from the dev
// service's signed feed and restarts into the new version, or refuses and goes on running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <devservice/server.h>

#include <fstream>
#include <iterator>

#include "driven_program.h"

using desktop_test::count_of;
using desktop_test::DrivenProgram;
using desktop_test::eventually;
using desktop_test::Json;
using desktop_test::read_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Checks for an update and installs it from the page, as the update banner does.
constexpr const char* kCheckAndInstall = R"(
    const b = window.__TRELLION_BRIDGE__;
    const events = [];
    b.listen('updater:download-progress', (e) => events.push(e.payload.event));
    (async () => {
      const running = await b.invoke('plugin:app|version');
      const update = await b.invoke('plugin:updater|check');
      if (!update) return { running, update: null };
      try {
        await b.invoke('plugin:updater|download_and_install', { rid: update.rid });
        return { running, update: update.version, installed: true, events: [...new Set(events)] };
      } catch (error) {
        return { running, update: update.version, error };
      }
    })().then(done, (e) => done({ failed: String(e) }));
)";

// The released program in a prefix of its own, and the dev service offering the next release.
class SelfUpdate : public ::testing::Test {
protected:
    // Each test gets a running dev service, a private prefix holding a copy of the current build,
    // and a service set to offer the next build.
    SelfUpdate() {
        server.start();
        ::setenv("TRELLION_TEST_SERVICE", server.base_url().c_str(), 1);
        char tmpl[] = "/tmp/trellion-prefix-XXXXXX";
        prefix = ::mkdtemp(tmpl);
        program = prefix / "bin" / "trellion";
        fs::create_directories(program.parent_path());
        fs::copy_file(TRELLION_UPDATE_CURRENT, program);
        // released keeps the exact bytes of the installed copy, so the refusal test can prove the
        // file was left untouched.
        released = read_file(program);
        // Starts from the service's current release and changes only the version and the package,
        // keeping every other field as it was.
        devservice::Release next = server.release();
        next.version = "0.9.8";
        next.package = read_file(TRELLION_UPDATE_NEXT);
        server.set_release(next);
    }
    ~SelfUpdate() override {
        ::unsetenv("TRELLION_TEST_SERVICE");
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }

    devservice::Server server{devservice::Options{.port = 0, .live_ping_interval = 0ms}};
    fs::path prefix, program;
    std::string released;
};

TEST_F(SelfUpdate, InstallsTheSignedNextReleaseAndRestartsIntoIt) {
    DrivenProgram p({}, program.string());
    ASSERT_EQ(p.failure(), "");
    auto got = p.run_async(kCheckAndInstall);
    ASSERT_TRUE(got.ok()) << got.error();
    // The page script puts the progress events through a Set, so repeated Progress events collapse
    // to one and the list keeps first-seen order: Started, Progress, Finished.
    EXPECT_EQ(*got, Json({{"running", "0.9.7"},
                          {"update", "0.9.8"},
                          {"installed", true},
                          {"events", {"Started", "Progress", "Finished"}}}))
        << p.log();
    // Whole files are compared with EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not
    // print two binaries.
    EXPECT_TRUE(read_file(program) == server.release().package) << "the next release is installed";
    // The new file must keep the owner's execute bit, or the restart below could not run it.
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const pid_t pid = p.program_pid();
    (void)p.run("__TRELLION_BRIDGE__.invoke('plugin:process|restart');");
    ASSERT_TRUE(eventually([&] { return p.log().find("Trellion 0.9.8 starting") != std::string::npos; }, 30s))
        << p.log();
    // The same process, now running the installed file (not the replaced image).
    EXPECT_EQ(p.program_pid(), pid);
    // /proc/<pid>/exe resolves to the file the process is running, so equality shows the restart
    // ran the path inside the prefix.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);
    EXPECT_EQ(count_of(p.log(), "Quit: starting the quit sequence"), 1) << p.log();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(p.wait_program_end(15s));
}

TEST_F(SelfUpdate, RefusesATamperedPackageAndAForeignSignatureAndRunsOn) {
    DrivenProgram p({}, program.string());
    ASSERT_EQ(p.failure(), "");
    const std::string refused =
        "The signature of update 0.9.8 does not verify with this program's key; it was not installed.";
    // Loops over two pointers to Release's bool members; each pass clears both flags and then sets
    // one, so exactly one kind of spoiling is active at a time.
    for (auto spoil : {&devservice::Release::tampered_package, &devservice::Release::foreign_signer}) {
        devservice::Release bad = server.release();
        bad.tampered_package = bad.foreign_signer = false;
        bad.*spoil = true;
        server.set_release(bad);
        auto got = p.run_async(kCheckAndInstall);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, Json({{"running", "0.9.7"}, {"update", "0.9.8"}, {"error", refused}})) << p.log();
        EXPECT_TRUE(read_file(program) == released) << "the program file is untouched";
        // The bin folder holds exactly one entry, the program itself, so a refused update leaves
        // no downloaded or temporary file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1);
    }
    // After both refusals the same program still answers bridge calls and still reports the old
    // version.
    auto alive = p.run_async(desktop_test::settle("__TRELLION_BRIDGE__.invoke('plugin:app|version')"));
    ASSERT_TRUE(alive.ok()) << alive.error();
    EXPECT_EQ(*alive, Json({{"ok", true}, {"value", "0.9.7"}}));
}

}  // namespace
