/*
 * Tests the self-updater against a local dev service that publishes a release feed and signed
 * packages. Versions follow semantic-version precedence, and check offers only a newer release
 * that has a package for this platform. download_and_install checks the signature against the
 * configured key and checks that the package is an ELF program for this machine. It then replaces
 * the program file in place and reports progress. A refused install must leave the old file and
 * nothing beside it. The plug-in layer exposes check, install and close to the web interface
 * through a resource id.
 */
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <devservice/server.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/http_curl.h"
#include "shell/updater.h"
#include "support/app_fixture.h"
#include "support/leftover_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace updater = shell::updater;
using testing_support::AppFixture;
using testing_support::read_file;
using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

// A program as far as the updater can tell: an ELF header for this machine and some body.
std::string elf_program(const std::string& body, int machine = EM_X86_64) {
    // Only the identification bytes, type and machine are set. Every other header field stays
    // zero, and that is enough to pass the updater's program check in these tests.
    Elf64_Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_type = ET_DYN;
    h.e_machine = static_cast<Elf64_Half>(machine);
    // The header's raw bytes come first and the body follows, so the result starts like a
    // little-endian 64-bit ELF shared object.
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + body;
}

// Pre-release identifiers compare left to right. Numeric ones compare as numbers (beta.2 before
// beta.11), and a numeric identifier sorts before an alphanumeric one (alpha.1 before alpha.beta).
// A longer list sorts after its prefix, any pre-release sorts before the plain release, and patch
// 10 follows 9 numerically.
TEST(UpdaterVersions, SemanticVersionPrecedence) {
    // Each is older than the next.
    const char* ordered[] = {
        "0.9.7-alpha", "0.9.7-alpha.1", "0.9.7-alpha.beta", "0.9.7-beta.2", "0.9.7-beta.11", "0.9.7-rc.1",
        "0.9.7",       "0.9.8",         "0.9.10",           "1.0.0"};
    // Pairs each entry with the next and compares both ways, so a comparison that ignored its
    // order would fail too.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = updater::parse_version(ordered[i]), b = updater::parse_version(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_TRUE(updater::compare(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(updater::compare(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // A leading v is accepted, and build metadata after + takes no part in precedence.
    EXPECT_TRUE(
        updater::compare(*updater::parse_version("v0.9.7+build.5"), *updater::parse_version("0.9.7")) == 0);
    // Rejected inputs: fewer or more than three numbers, a leading zero, a non-number, an empty
    // pre-release or build part, an empty identifier between dots, and a numeric pre-release
    // identifier with a leading zero.
    for (const char* bad :
         {"", "0.9", "0.9.7.1", "01.9.7", "0.9.x", "0.9.7-", "0.9.7-a..b", "0.9.7-01", "0.9.7+"})
        EXPECT_FALSE(updater::parse_version(bad)) << '"' << bad << '"';
}

// The dev service's feed, a program file in a temporary prefix and the updater's settings for it.
struct Feed : ::testing::Test {
    // The service starts first because the settings below need its feed address and key. The
    // program file holds the old bytes, with owner-all plus group read and execute permissions.
    Feed() {
        server.start();
        program = prefix.path() / "bin" / "trellion";
        fs::create_directories(program.parent_path());
        std::ofstream(program, std::ios::binary) << old_program;
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        settings.endpoints = {server.releases_base() + "/latest.json"};
        settings.pubkey = server.updater_public_key();
        // This running version equals the service's seeded release, so a fresh check offers
        // nothing.
        settings.current_version = "0.9.7";
        settings.program = program;
    }
    // Publishes an honest release. All three tamper flags are cleared, so only the version and
    // package differ from what the service had.
    void offer(const std::string& version, const std::string& package = elf_program("new program")) {
        devservice::Release r = server.release();
        r.version = version;
        r.package = package;
        r.corrupt_signature = r.tampered_package = r.foreign_signer = false;
        server.set_release(r);
    }
    // Copies the current release into next and hands it to a case to spoil. The case loop
    // publishes next afterwards, so every case must fill next, either through here or by copying
    // the release itself.
    devservice::Release& spoil() {
        next = server.release();
        return next;
    }
    // An error means the feed could not be used, and an empty optional means no newer release.
    core::Result<std::optional<updater::Update>> check() { return updater::check(settings, *client); }

    devservice::Server server{devservice::Options{.port = 0, .live_ping_interval = 0ms}};
    TempDir prefix;
    fs::path program;
    const std::string old_program = elf_program("old program");
    updater::Settings settings;
    std::unique_ptr<core::http::Client> client = core::http::make_client({5s, std::nullopt});
    devservice::Release next;
};

// Walks from the seeded release through an older and a newer offer, then through each way the feed
// can fail.
TEST_F(Feed, CheckOffersOnlyANewerReleaseForThisPlatform) {
    auto same = check();
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_FALSE(*same) << "the seeded release is the running one";
    offer("0.9.6");
    EXPECT_FALSE(*check());

    offer("0.9.8");
    auto found = check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(*found);
    const updater::Update& u = **found;
    EXPECT_EQ(u.version, "0.9.8");
    EXPECT_EQ(u.current_version, "0.9.7");
    EXPECT_EQ(u.date, server.release().pub_date);
    EXPECT_EQ(u.notes, server.release().notes);
    EXPECT_TRUE(u.url.starts_with(server.releases_base())) << u.url;

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"feed error",
         [&] {
             // times = 1 limits the fault to one answer, so later cases read the feed normally.
             server.add_fault({.path = "/releases/brannovale-app/latest.json", .status = 500u, .times = 1});
         },
         "The release feed answered 500 Internal Server Error."},
        {"feed not JSON",
         [&] {
             server.add_fault({.path = "/releases/brannovale-app/latest.json",
                               .status = 200u,
                               .body = "<html>",
                               .content_type = "text/html",
                               .times = 1});
         },
         "The release feed is not a JSON object."},
        {"no package for this platform",
         [&] {
             auto r = server.release();
             // Listing only another platform leaves the feed with no entry for linux-x86_64, the
             // platform this build checks for.
             r.platforms = {"windows-x86_64"};
             server.set_release(r);
         },
         "The release 0.9.8 has no package for linux-x86_64."},
        {"no feed", [&] { settings.endpoints.clear(); }, "The updater has no release feed."},
    };
    // Order matters here. The platform change persists into later cases, and clearing the
    // endpoints would stop any later case from reaching the feed, so the no-feed case comes last.
    for (const Case& c : cases) {
        c.arrange();
        auto got = check();
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
}

TEST_F(Feed, InstallsAVerifiedPackageInPlaceWithProgress) {
    // With a 600 KiB body the test expects at least two Progress events between Started and
    // Finished.
    const std::string package = elf_program(std::string(600 * 1024, 'n'));
    offer("0.9.8", package);
    auto found = check();
    ASSERT_TRUE(found.ok() && *found) << (found.ok() ? "no update" : found.error());
    std::vector<core::json::Ordered> events;
    auto installed = updater::download_and_install(settings, **found, *client,
                                                   [&](const auto& e) { events.push_back(e); });
    ASSERT_TRUE(installed.ok()) << installed.error();
    // The file must now hold exactly the new bytes and stay executable for its owner.
    EXPECT_EQ(read_file(program), package);
    EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Exactly one entry in the folder shows that no temporary download file remained beside the
    // program.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1)
        << "nothing left beside the program";

    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), (core::json::Ordered{{"event", "Started"}, {"contentLength", package.size()}}));
    EXPECT_EQ(events.back(), (core::json::Ordered{{"event", "Finished"}}));
    std::size_t sum = 0;
    // The Progress chunk lengths must add up to the full package size, which Started already
    // announced as contentLength.
    for (const auto& e : events)
        if (e["event"] == "Progress")
            sum += e["chunkLength"].get<std::size_t>();
    EXPECT_EQ(sum, package.size());
}

TEST_F(Feed, RefusesWhatItCannotTrustAndLeavesTheProgramAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"signature does not verify", [&] { spoil().corrupt_signature = true; },
         "The signature of update 0.9.8 does not verify with this program's key; it was not installed."},
        {"package tampered with", [&] { spoil().tampered_package = true; },
         "The signature of update 0.9.8 does not verify with this program's key; it was not installed."},
        {"signed by another key", [&] { spoil().foreign_signer = true; },
         "The signature of update 0.9.8 does not verify with this program's key; it was not installed."},
        {"program built with another key",
         [&] {
             next = server.release();
             settings.pubkey = "Z2CQvsXqTCgxtqbbvOqKlLpOXQyKKDQZmAJJxTZgqfs=";
         },
         "The signature of update 0.9.8 does not verify with this program's key; it was not installed."},
        {"no key compiled in",
         [&] {
             next = server.release();
             settings.pubkey = "";
         },
         "The updater's public key is not an Ed25519 key; no update can be installed."},
        {"a signed program for another machine",
         [&] {
             next = server.release();
             // A correct signature over a program for another machine, so only the ELF machine
             // check can reject it.
             next.package = elf_program("arm program", EM_AARCH64);
         },
         "The package of update 0.9.8 is not a program for linux-x86_64; it was not installed."},
        {"a signed file that is no program",
         [&] {
             next = server.release();
             // Signed bytes without the ELF magic fail the same program check.
             next.package = "MZ\x90 a Windows installer";
         },
         "The package of update 0.9.8 is not a program for linux-x86_64; it was not installed."},
    };
    // Each case starts from the service's key and an honest 0.9.8, then spoils one thing. check
    // still succeeds because nothing is verified until install.
    for (const Case& c : cases) {
        settings.pubkey = server.updater_public_key();
        offer("0.9.8");
        c.arrange();
        server.set_release(next);
        auto found = check();
        ASSERT_TRUE(found.ok() && *found) << c.name;
        auto installed = updater::download_and_install(settings, **found, *client, {});
        ASSERT_FALSE(installed.ok()) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_EQ(read_file(program), old_program) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 1)
            << c.name;
    }

    // The feed claims a newer version for a package signed as an older one: the signature binds the version.
    offer("0.9.6");
    // Reads the feed raw to keep the signature made for version 0.9.6. The next offer republishes
    // the very same package bytes as 0.9.8, since both offers used the default program.
    devservice::Release old = server.release();
    auto old_signature =
        core::json::parse(client->send({"GET", settings.endpoints[0], {}, std::nullopt})->body)
            ->at("platforms")["linux-x86_64"]["signature"];
    offer("0.9.8", old.package);
    auto found = check();
    ASSERT_TRUE(found.ok() && *found);
    updater::Update replayed = **found;
    // Only the signature is swapped and the bytes match, so the refusal shows the signed data
    // includes the version.
    replayed.signature = old_signature.get<std::string>();
    auto installed = updater::download_and_install(settings, replayed, *client, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(read_file(program), old_program);

    // An update no newer than the running version, whatever its signature.
    updater::Update same = replayed;
    // Version 0.9.7 equals the running one, and the not-newer check answers regardless of the
    // signature.
    same.version = "0.9.7";
    installed = updater::download_and_install(settings, same, *client, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(),
              "Update 0.9.7 is not newer than the running version 0.9.7; it was not installed.");
    EXPECT_EQ(read_file(program), old_program);
}

TEST(UpdaterReplace, AFolderItCannotWriteLeavesTheFileAsItWas) {
    TempDir dir;
    // The parent folder does not exist, so nothing can be written beside the target and
    // replace_file must fail with its install message.
    auto got = updater::replace_file(dir.path() / "missing" / "trellion", "bytes");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("Could not install the update beside ")) << got.error();
}

// What an install cut short left beside the program goes at the next start; nothing else does.
TEST(UpdaterReplace, StaleLeftoversOfAnInstallAreRemoved) {
    TempDir dir;
    // Only the first entry is expected gone: the program's name hidden by a leading dot, then
    // .update- and exactly six characters, with both flags set. The same pattern with both flags
    // false stays. Each near-miss also stays: five characters, an extra suffix, no update part,
    // another program's name, and no leading dot.
    const testing_support::LeftoverCase cases[] = {
        {".trellion.update-aB3xY9", true, true},
        {".trellion.update-Fresh1", false, false},  // an install of another instance may be under way
        {"trellion", true, false},
        {".trellion.update-aB3xY", true, false},
        {".trellion.update-aB3xY9.bak", true, false},
        {".trellion.aB3xY9", true, false},
        {".other.update-aB3xY9", true, false},
        {"trellion.update-aB3xY9", true, false},
    };
    testing_support::lay_out(dir.path(), cases);
    // The sweep takes the program's path, not the folder, and the expectations are checked against
    // what remains in that folder.
    updater::remove_stale_update_files(dir.path() / "trellion");
    testing_support::expect_swept(dir.path(), cases);
}

// The plug-in as the web interface calls it.
TEST(UpdaterPlugin, CheckInstallAndCloseThroughTheBridge) {
    devservice::Server server{devservice::Options{.port = 0, .live_ping_interval = 0ms}};
    server.start();
    TempDir prefix;
    fs::path program = prefix.path() / "trellion";
    std::ofstream(program, std::ios::binary) << "old";
    host::Endpoints endpoints{"dev", server.api_base(), server.base_url(), server.ws_base(),
                              server.releases_base()};
    AppFixture f([&](shell::headless::HeadlessApp& app) {
        // Registered before setup runs, so the plug-in's install target is this temporary file.
        app.manage<updater::InstallTarget>(updater::InstallTarget{program});
    });
    // The compiled-in feed is patched to this service, as start-up patches it to the build's.
    auto& config = const_cast<shell::AppConfig&>(f.app().config());
    host::patch_updater_endpoints(config, endpoints);
    config.plugins["updater"]["pubkey"] = server.updater_public_key();

    shell::Answer none = f.call("plugin:updater|check");
    ASSERT_TRUE(none.ok) << none.error;
    // The seeded release matches the running version, so check answers null.
    EXPECT_EQ(none.value, nullptr);

    const std::string package = elf_program("0.9.8");
    devservice::Release r = server.release();
    r.version = "0.9.8";
    r.package = package;
    server.set_release(r);
    shell::Answer found = f.call("plugin:updater|check");
    ASSERT_TRUE(found.ok) << found.error;
    ASSERT_TRUE(found.value.is_object()) << found.value;
    EXPECT_EQ(found.value["version"], "0.9.8");
    EXPECT_EQ(found.value["currentVersion"], "0.9.7");
    // The rid names the update the plug-in now holds, and install and close refer to it.
    auto rid = found.value["rid"];

    // The same command sent from the nudge-1 window is refused with a permission error naming that
    // window.
    EXPECT_EQ(f.call("plugin:updater|check", {}, "nudge-1").error,
              "plugin:updater|check not allowed for window nudge-1");
    // A string rid is rejected by argument parsing before any lookup.
    EXPECT_TRUE(f.call("plugin:updater|download_and_install", {{"rid", "1"}})
                    .error.starts_with("invalid args `rid`"));

    shell::Answer installed = f.call("plugin:updater|download_and_install", {{"rid", rid}});
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_EQ(read_file(program), package);
    bool finished = false;
    // Progress goes out as updater:download-progress events to the main window, and the run must
    // include the Finished one.
    for (const auto& e : f.app().emitted())
        finished |=
            e.window == "main" && e.event == "updater:download-progress" && e.payload["event"] == "Finished";
    EXPECT_TRUE(finished);

    ASSERT_TRUE(f.call("plugin:updater|close", {{"rid", rid}}).ok);
    // After close the rid no longer resolves, so installing through it fails with a not-known
    // error.
    shell::Answer closed = f.call("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_FALSE(closed.ok);
    EXPECT_NE(closed.error.find("not known"), std::string::npos) << closed.error;
}

}  // namespace
