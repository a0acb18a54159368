/*
 * Checks app start-up through the headless app fixture: adopting an older data folder, the menu,
 * window and tray that setup puts in place, and how setup reacts to a missing tray, a failing
 * default menu or a failing data folder. Further tests cover the state registry, the tray's labels
 * and clicks, and the quit path, where exit requests are held while the quit sequence runs and the
 * app then ends with code 0.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/tray_menu.h"
#include "host/data_dir.h"
#include "session/session_state.h"
#include "support/app_fixture.h"

using testing_support::AppFixture;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Each case builds a new temporary folder with some mix of the current data folder and the two
// legacy folders, each holding a marker file with its own name; after adoption the marker found in
// the data folder shows which folder became it.
TEST(LegacyDataDir, AdoptionCases) {
    struct Case {
        const char* name;
        bool current, first, second;
        const char* expect_marker;  // which folder's marker ends up in the data folder
    } cases[] = {
        {"first older folder wins", false, true, true, "first"},
        {"second when only it exists", false, false, true, "second"},
        {"current folder kept", true, true, true, "current"},
        {"nothing to adopt", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        fs::path dir = tmp.path() / host::kIdentifier;
        // Creates the folder and writes the marker, which is read back later with >> as a single
        // word.
        auto make = [](const fs::path& p, const char* marker) {
            fs::create_directories(p);
            std::ofstream(p / "marker") << marker;
        };
        if (c.current)
            make(dir, "current");
        if (c.first)
            make(tmp.path() / host::LEGACY_IDENTIFIERS[0], "first");
        if (c.second)
            make(tmp.path() / host::LEGACY_IDENTIFIERS[1], "second");
        host::adopt_legacy_data_dir(dir);
        // With no folder at all, adoption must not create an empty data folder.
        if (!c.expect_marker) {
            EXPECT_FALSE(fs::exists(dir)) << c.name;
            continue;
        }
        std::string marker;
        std::ifstream(dir / "marker") >> marker;
        EXPECT_EQ(marker, c.expect_marker) << c.name;
        // Only when both legacy folders existed and no current one did is the second folder's
        // survival checked.
        if (c.first && c.second && !c.current) {
            EXPECT_TRUE(fs::exists(tmp.path() / host::LEGACY_IDENTIFIERS[1]))
                << "the second is left untouched";
        }
    }
}

TEST(LegacyDataDir, UnreadableDataDirIsNotMissing) {
    // A data folder that cannot be looked at (no permission) is not replaced, even by a folder that
    // could be moved. The look is faked: root would see through any permission.
    TempDir tmp;
    fs::create_directories(tmp.path() / host::LEGACY_IDENTIFIERS[0]);
    const fs::path dir = tmp.path() / host::kIdentifier;
    // The probe answers Unknown for the data folder itself and defers to presence_of for every
    // other path, so the legacy folder still looks present.
    host::adopt_legacy_data_dir(dir, [](const fs::path& p) {
        return p.filename() == host::kIdentifier ? host::Presence::Unknown : host::presence_of(p);
    });
    // Unknown is treated like present: the legacy folder stays where it is and no data folder
    // appears.
    EXPECT_TRUE(fs::exists(tmp.path() / host::LEGACY_IDENTIFIERS[0]));
    EXPECT_FALSE(fs::exists(dir));
    // The same folders with a data folder truly missing: adopted.
    host::adopt_legacy_data_dir(dir);
    EXPECT_TRUE(fs::exists(dir));
}

// The File menu must hold three items, with Update Logs second and the predefined Quit third; the
// main window starts focused and not maximizable.
TEST(Setup, PutsMenuWindowAndTrayInPlace) {
    AppFixture f;
    ASSERT_TRUE(f.setup_result().ok());
    auto menu = f.app().app_menu();
    ASSERT_TRUE(menu.has_value());
    const auto& file = menu->items.front().items;
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[1].id, "update-logs");
    EXPECT_EQ(file[1].text, "Update Logs\u2026");
    EXPECT_EQ(file[2].predefined, shell::PredefinedItem::Quit);

    auto main = f.app().headless_window("main");
    EXPECT_FALSE(main->maximizable());
    EXPECT_TRUE(main->has_icon());
    EXPECT_TRUE(main->is_focused().value());

    auto tray = f.app().headless_tray();
    ASSERT_TRUE(tray->menu().has_value());
    EXPECT_EQ(tray->menu()->items[0].text, "Start timer");
    // The tray menu stays off left clicks because a left release toggles the main window, as
    // Tray.ClicksAndItems shows.
    EXPECT_FALSE(tray->show_menu_on_left_click());
    EXPECT_TRUE(tray->has_handlers());
    EXPECT_EQ(tray->tooltip(), "Trellion");
}

// Neither a missing tray nor a failed default menu makes setup fail; a tray command then answers
// with the error text instead.
TEST(Setup, GoesOnWithoutADefaultMenuOrATray) {
    shell::headless::HeadlessOptions o;
    o.create_tray = false;
    o.default_menu_fails = true;
    AppFixture f(o);
    EXPECT_TRUE(f.setup_result().ok());
    EXPECT_FALSE(f.app().app_menu().has_value());
    EXPECT_EQ(f.call("update_tray_title", {{"title", "00:01"}}).error, "tray not found");
}

// A data folder error stops setup, and the shell's text is kept after the fixed prefix.
TEST(Setup, DataDirFailureIsFatalWithItsText) {
    shell::headless::HeadlessOptions o;
    o.data_dir_error = "no home";
    AppFixture f(o);
    ASSERT_FALSE(f.setup_result().ok());
    EXPECT_EQ(f.setup_result().error(), "Failed to get app data dir: no home");
}

// manage returns true only for the first value of a type; the second call is refused and the
// stored value stays 1. Setup has already registered the session state.
TEST(StateRegistry, FirstRegistrationWins) {
    AppFixture f;
    struct Probe {
        int v;
    };
    EXPECT_TRUE(f.app().manage<Probe>(Probe{1}));
    EXPECT_FALSE(f.app().manage<Probe>(Probe{2}));
    EXPECT_EQ(f.app().state<Probe>().v, 1);
    EXPECT_NE(f.app().try_state<session::SessionState>(), nullptr);
}

// state<T> for a type that was never managed ends the process, and the message must contain the
// type's name.
TEST(StateRegistryDeathTest, MissingStateIsFatalAndNamesTheType) {
    struct NeverRegistered {};
    AppFixture f;
    EXPECT_DEATH(f.app().state<NeverRegistered>(), "NeverRegistered");
}

// Start rows show the label after Start:, stop rows after a middle dot, and an empty label counts
// as none. Labels of up to 36 characters stay whole; at 37 the row keeps 35 and adds an ellipsis.
TEST(Tray, LabelsAndMenuCommands) {
    struct Case {
        bool running;
        const char* label;
        std::string text;
    } cases[] = {
        {false, nullptr, "Start timer"},
        {true, "", "Stop timer"},
        {false, "ABC-1 Fix", "Start: ABC-1 Fix"},
        {true, "ABC-1 Fix", "Stop timer \u00b7 ABC-1 Fix"},
        {false, "123456789012345678901234567890123456", "Start: 123456789012345678901234567890123456"},
        {false, "1234567890123456789012345678901234567", "Start: 12345678901234567890123456789012345\u2026"},
    };
    AppFixture f;
    for (const Case& c : cases) {
        core::json::Ordered args{{"running", c.running}};
        if (c.label)
            args["activeLabel"] = c.label;
        ASSERT_TRUE(f.call("update_tray_menu", args).ok);
        EXPECT_EQ(f.app().headless_tray()->menu()->items[0].text, c.text);
    }
    // Each appended piece is two bytes, so 40 pieces make 80 bytes; the cut keeps 70 bytes, that
    // is 35 pieces, so the limit counts each two-byte piece as one character and never splits one.
    std::string accents;
    for (int i = 0; i < 40; ++i)
        accents += "\xc3\xa9";
    std::string cut = app::tray::shorten_tray_label(accents);
    EXPECT_EQ(cut, accents.substr(0, 70) + "\u2026");

    // update_tray_title sets the title, and calling it with no args clears it; the tooltip stays
    // unchanged throughout.
    EXPECT_TRUE(f.call("update_tray_title", {{"title", "01:02:03"}}).ok);
    EXPECT_EQ(f.app().headless_tray()->title(), "01:02:03");
    EXPECT_TRUE(f.call("update_tray_title").ok);
    EXPECT_FALSE(f.app().headless_tray()->title().has_value());
    EXPECT_EQ(f.app().headless_tray()->tooltip(), "Trellion");
}

// Only a left-button release acts on the main window: a left press and a right release change
// nothing, the first left release hides the shown window, and the next one shows it again and
// takes it out of the minimized state.
TEST(Tray, ClicksAndItems) {
    AppFixture f;
    auto tray = f.app().headless_tray();
    auto main = f.app().headless_window("main");
    using E = shell::TrayIconEvent;
    tray->click_icon({E::Kind::Click, E::Button::Left, E::ButtonState::Down});
    EXPECT_TRUE(main->is_visible().value());
    tray->click_icon({E::Kind::Click, E::Button::Right, E::ButtonState::Up});
    EXPECT_TRUE(main->is_visible().value());
    tray->click_icon({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
    EXPECT_FALSE(main->is_visible().value());
    main->minimize();
    tray->click_icon({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
    EXPECT_TRUE(main->is_visible().value());
    EXPECT_FALSE(main->is_minimized().value());

    // A tray item click is passed on as an app event named after the item's id, with a null
    // payload.
    tray->click_item("tray:toggle-timer");
    auto events = f.app().emitted();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "tray:toggle-timer");
    EXPECT_TRUE(events.back().payload.is_null());

    // "Show Trellion" brings back a hidden window and leaves a shown one shown.
    ASSERT_TRUE(main->hide().ok());
    // show-main only shows: a second click on a window that is already shown does not hide it.
    for (int i = 0; i < 2; ++i) {
        tray->click_item("tray:show-main");
        EXPECT_TRUE(main->is_visible().value()) << i;
    }
}

// Both entry points run on a new fixture, one after the other, and each must end the app with code
// 0.
TEST(Quit, TheTrayRowAndTheMenuItemRunTheQuitSequence) {
    for (const char* where : {"tray", "menu"}) {
        AppFixture f;
        if (std::string(where) == "tray") {
            f.app().headless_tray()->click_item("tray:quit");
        } else {
            const auto menu = f.app().app_menu();
            ASSERT_TRUE(menu.has_value());
            // The third File item is the predefined Quit that setup puts there.
            const shell::MenuItem& quit = menu->items.front().items.at(2);
            ASSERT_EQ(quit.predefined, shell::PredefinedItem::Quit);
            f.app().choose_predefined(quit.predefined);
        }
        auto code = f.app().wait_exit();
        ASSERT_TRUE(code.has_value()) << where;
        EXPECT_EQ(*code, 0) << where;
        EXPECT_GE(f.app().exit_requests(), 2) << where << ": held for the quit sequence, then ended";
    }
}

TEST(Exit, EveryRequestWaitsForTheQuitSequence) {
    AppFixture f;
    // Both are queued before the first is handled, so the second arrives while the quit sequence runs.
    f.app().run_on_ui([&] {
        f.app().request_exit(0);
        f.app().request_exit(3);
    });
    auto code = f.app().wait_exit();
    ASSERT_TRUE(code.has_value());
    // The exit code is the first request's 0, not the later 3.
    EXPECT_EQ(*code, 0);
    // The first, the one behind it and the sequence's own are held; the one after the sequence ends it.
    EXPECT_EQ(f.app().exit_requests(), 4);
}
