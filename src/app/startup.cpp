/*
 * Starts the program. run builds the shell configuration on a large-stack thread, sets the tray
 * icon and updater endpoints, and hands the shell its handlers with a setup hook that installs
 * platform services before setup_app. setup_app manages the fallback platform states, prepares the
 * data folder and activity database, manages the remaining states, starts the background loops,
 * shows the main window and installs the tray. A data-folder or database failure ends setup early
 * with an error.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "activity/activity_sync.h"
#include "activity/store.h"
#include "activity/tracker.h"
#include "app/account_effects.h"
#include "app/commands.h"
#include "app/events.h"
#include "app/icons.h"
#include "app/tray_menu.h"
#include "auth/account_hooks.h"
#include "auth/browser_sign_in.h"
#include "host/config.h"
#include "host/data_dir.h"
#include "host/dispatcher.h"
#include "host/kv_files.h"
#include "platform/foreground.h"
#include "platform/input_idle.h"
#include "platform/registry.h"
#include "platform/settings_pages.h"
#include "platform/unavailable_credential_store.h"
#include "session/coach.h"
#include "session/session_state.h"
#include "timer/idle_watchdog.h"
#include "timer/presence.h"

namespace app {

namespace {

// 8 MiB, the stack size requested for the configuration thread; if pthread_create fails, the
// program ends fatally.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

void install_app_menu(shell::App& app) {
    auto menu = app.default_menu();
    if (!menu)
        return;
    // The entry is added only to a first top-level submenu; a menu without one is installed
    // unchanged.
    if (!menu->items.empty() && menu->items.front().kind == shell::MenuItem::Kind::Submenu) {
        auto& first = menu->items.front().items;
        // Placed second in that submenu, or as its only entry when it is empty: [A, B] becomes [A,
        // Update Logs…, B]. Its id "update-logs" is what on_menu_event reacts to by opening the
        // changelog window.
        auto at = first.empty() ? first.end() : first.begin() + 1;
        first.insert(at, shell::MenuItem::item("update-logs", "Update Logs\u2026"));
    }
    (void)app.set_app_menu(*menu);
}

void install_tray(shell::App& app) {
    // A missing tray does not fail setup; only the stderr line records it.
    shell::TrayPtr tray = app.tray(host::kTrayId);
    if (!tray) {
        std::fputs("[tray] tray icon 'main' not found; running without tray\n", stderr);
        return;
    }
    // The first menu shows a stopped timer with no label, so its item reads "Start timer";
    // update_tray_menu rebuilds it later. Left click stays free for on_tray_icon_event, which
    // shows or hides the main window.
    if (auto menu = tray::build_tray_menu(app, false, std::nullopt)) {
        (void)tray->set_menu(*menu);
        (void)tray->set_show_menu_on_left_click(false);
    }
    tray->on_menu_event(tray::on_tray_menu_event);
    tray->on_icon_event(tray::on_tray_icon_event);
}

// Builds the configuration on a thread with a large stack, as the context is big.
shell::AppConfig build_config_on_big_stack(const host::Endpoints& endpoints) {
    // The thread writes its result here; the join below keeps job alive for the thread's whole run
    // and makes the write visible afterwards.
    struct Job {
        const host::Endpoints* endpoints;
        std::optional<shell::AppConfig> config;
    } job{&endpoints, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        // An exception must not escape the thread function; swallowing it leaves config empty,
        // which is handled after the join.
        try {
            j->config = host::build_config(*j->endpoints);
        } catch (...) {
        }
        return nullptr;
    };
    // pthread_join blocks until the build ends, so this function is synchronous despite the extra
    // thread.
    if (pthread_create(&thread, &attr, body, &job) != 0)
        shell::fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    // An empty config means build_config threw; the program exits with status 101.
    if (!job.config) {
        std::fputs("the generated application context panicked during its creation\n", stderr);
        std::exit(101);
    }
    return std::move(*job.config);
}

}  // namespace

core::Result<void> setup_app(shell::App& app) {
    // The environment's endpoints; tests register their own first.
    app.manage<host::Endpoints>(host::Endpoints::compiled());
    // The real store installs itself before setup; without one, every call fails.
    app.manage<platform::CredentialStoreState>(
        platform::CredentialStoreState{std::make_shared<platform::UnavailableCredentialStore>()});
    // No system settings pages to open here; a platform that has them installs its opener first.
    app.manage<platform::SettingsPagesState>(
        platform::SettingsPagesState{std::make_shared<platform::NoSettingsPages>()});

    // A missing main window is skipped and set_maximizable's result is ignored.
    if (shell::WindowPtr main = app.window(host::kMainWindow))
        (void)main->set_maximizable(false);

    install_app_menu(app);

    // The legacy folder is adopted and stale temporaries are removed before the database opens in
    // that folder.
    auto data_dir = app.app_data_dir();
    if (!data_dir)
        return core::fail("Failed to get app data dir: " + data_dir.error());
    host::adopt_legacy_data_dir(*data_dir);
    host::kv::remove_stale_temporaries(*data_dir);

    // A database failure ends setup before the remaining states are managed or any task is
    // spawned.
    auto db = activity::open_database(*data_dir);
    if (!db)
        return core::fail("Failed to init DB: " + db.error());
    // The real probe was installed before setup; without a display nothing is ever in front.
    app.manage<platform::ForegroundProbeState>(
        platform::ForegroundProbeState{std::make_shared<platform::UnavailableForegroundProbe>()});
    app.manage<platform::InputIdleState>(
        platform::InputIdleState{std::make_shared<platform::UnavailableInputIdle>()});

    // Every state is managed before the two background loops below are spawned.
    app.manage<activity::DbState>(std::move(*db));
    app.manage<activity::TrackerState>();
    app.manage<session::SessionState>();
    app.manage<session::CoachState>();
    app.manage<auth::AuthFlow>();
    // Binds forget_account_state as the account-change hook kept in auth's managed state.
    app.manage<auth::AccountHooks>(auth::AccountHooks{forget_account_state});
    app.manage<activity::ActivitySyncState>();
    app.manage<timer::PresenceState>();

    // Both loops capture app by reference, so the App must outlive them.
    app.runtime().spawn("idle-watchdog", [&app] { timer::idle_watchdog_loop(app); });
    app.runtime().spawn("presence", [&app] { timer::presence_loop(app); });

    // Icon, show and focus results are ignored; without a main window this step is skipped.
    if (shell::WindowPtr main = app.window(host::kMainWindow)) {
        (void)main->set_icon(embedded::app_icon_png());
        (void)main->show();
        (void)main->set_focus();
    }

    install_tray(app);
    return {};
}

// The plain handler set, with setup_app as the setup hook; run replaces that hook.
shell::Handlers handlers() {
    shell::Handlers h;
    h.setup = setup_app;
    h.invoke = invoke_handler;
    h.window_event = on_main_window_event;
    h.menu_event = on_menu_event;
    h.run_event = on_run_event;
    return h;
}

int run(shell::Backend& backend) {
    host::Endpoints endpoints = host::Endpoints::compiled();
    // Runs before the shell starts; a failed build exits the process with status 101 instead of
    // returning.
    shell::AppConfig config = build_config_on_big_stack(endpoints);
    // The embedded icon is set only when the configuration declares a tray.
    if (config.tray)
        config.tray->icon_png = embedded::app_icon_png();
    // Built from the same compiled Endpoints that setup_app manages.
    host::patch_updater_endpoints(config, endpoints);
    shell::Handlers h = handlers();
    // Only run adds platform::install_all ahead of setup_app; handlers() alone leaves it out.
    h.setup = [](shell::App& app) {
        platform::install_all(app);
        return setup_app(app);
    };
    return backend.run(std::move(config), std::move(h));
}

}  // namespace app
