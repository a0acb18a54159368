/*
 * Runs the platform commands through the headless app and checks each answer, or the start of each
 * argument error, against a table. The fixture hands a recording settings-pages fake to the app as
 * its SettingsPagesState, so after the calls the test can read which pages reached it. A second
 * test builds the fixture with no such state to show that an open command still succeeds with a
 * null answer.
 */
#include <gtest/gtest.h>

#include "platform/fake/settings_pages_fake.h"
#include "support/app_fixture.h"

using testing_support::AppFixture;
using Json = core::json::Ordered;

namespace {

// Each test gets a new fake and a new fixture; the fixture's callback gives the app the same
// shared fake, so the test and the app see one recorder.
struct PlatformCommands : ::testing::Test {
    std::shared_ptr<platform::fake::RecordingSettingsPages> pages =
        std::make_shared<platform::fake::RecordingSettingsPages>();
    AppFixture f{[this](shell::headless::HeadlessApp& app) {
        app.manage<platform::SettingsPagesState>(platform::SettingsPagesState{pages});
    }};
};

// All cases share one fixture, so the opened-pages check after the loop sums every call: of the
// three open_media_settings kinds that answer ok, only one leaves a record, and the argument
// errors open nothing.
TEST_F(PlatformCommands, AnswersAndArgumentErrors) {
    struct Case {
        const char* command;
        Json args;
        bool ok;
        Json answer;        // when ok
        std::string error;  // when not: the start of the text
    } cases[] = {
        {"get_platform", Json::object(), true, "linux", ""},
        {"check_macos_permissions",
         Json::object(),
         true,
         {{"screen_recording", true}, {"automation", true}},
         ""},
        {"open_automation_settings", Json::object(), true, nullptr, ""},
        {"open_screen_recording_settings", Json::object(), true, nullptr, ""},
        {"open_media_settings", {{"kind", "camera"}}, true, nullptr, ""},
        {"open_media_settings", {{"kind", "Camera"}}, true, nullptr, ""},
        {"open_media_settings", {{"kind", "speakers"}}, true, nullptr, ""},
        {"open_media_settings", Json::object(), false, nullptr,
         "invalid args `kind` for command `open_media_settings`: command open_media_settings missing "
         "required key kind"},
        {"open_media_settings",
         {{"kind", 3}},
         false,
         nullptr,
         "invalid args `kind` for command `open_media_settings`: invalid type: integer `3`, expected a "
         "string"},
        {"notification_status", Json::object(), true, "authorized", ""},
        {"native_notification_send",
         {{"title", "Hi"}},
         false,
         nullptr,
         "native notifications are macOS-only; use the plugin"},
        {"native_notification_send",
         {{"title", "Hi"}, {"body", "b"}, {"sound", true}},
         false,
         nullptr,
         "native notifications are macOS-only; use the plugin"},
        {"native_notification_send",
         {{"body", "b"}},
         false,
         nullptr,
         "invalid args `title` for command `native_notification_send`"},
        {"native_notification_send",
         {{"title", "Hi"}, {"sound", "loud"}},
         false,
         nullptr,
         "invalid args `sound` for command `native_notification_send`: invalid type: string \"loud\""},
        {"native_notification_permission", {{"prompt", false}}, true, true, ""},
        {"native_notification_permission", Json::object(), false, nullptr,
         "invalid args `prompt` for command `native_notification_permission`"},
        {"native_notification_permission",
         {{"prompt", nullptr}},
         false,
         nullptr,
         "invalid args `prompt` for command `native_notification_permission`"},
        {"browser_access_status", Json::object(), true, Json::array(), ""},
        {"request_browser_access", {{"name", "Google Chrome"}}, true, "granted", ""},
        {"request_browser_access", {{"name", "FIREFOX"}}, true, "granted", ""},
        {"request_browser_access", {{"name", "arc"}}, true, "granted", ""},
        {"request_browser_access", {{"name", "Edge"}}, true, "unanswered", ""},
        {"request_browser_access", {{"name", "Google  Chrome"}}, true, "unanswered", ""},
        {"request_browser_access", {{"name", " arc"}}, true, "unanswered", ""},
        {"request_browser_access", Json::object(), false, nullptr,
         "invalid args `name` for command `request_browser_access`"},
    };
    // ASSERT_EQ stops the whole loop at the first case whose ok flag differs, so a later case is
    // only reached once every earlier one answered the right way.
    for (const Case& c : cases) {
        shell::Answer a = f.call(c.command, c.args);
        // The dumped args go into the label because many cases share a command, such as the seven
        // request_browser_access cases.
        std::string label = std::string(c.command) + " " + c.args.dump();
        ASSERT_EQ(a.ok, c.ok) << label << ": " << a.error;
        // Errors are compared by prefix, so a case may list just the leading part of the text, as
        // the missing title case gives only the argument and command names.
        if (c.ok)
            EXPECT_EQ(a.value, c.answer) << label;
        else
            EXPECT_TRUE(a.error.starts_with(c.error)) << label << ": " << a.error;
    }
    // Only the exact kind opens a page; nothing else does.
    EXPECT_EQ(pages->opened(), std::vector<std::string>{"ms-settings:privacy-webcam"});
    // The macOS-only answer keeps its member order.
    EXPECT_EQ(f.call("check_macos_permissions").value.dump(),
              R"({"screen_recording":true,"automation":true})");
}

// The default fixture registers no settings-pages opener, yet open_media_settings with a kind
// still answers ok with null rather than an error.
TEST(PlatformCommandsSetup, WithoutAnOpenerSettingsPagesOpenNothingAndAnswerNull) {
    AppFixture f;
    shell::Answer a = f.call("open_media_settings", {{"kind", "notifications"}});
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, nullptr);
}

}  // namespace
