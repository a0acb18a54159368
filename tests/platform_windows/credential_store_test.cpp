// The Windows credential store for real (under Wine in CI, in the test run's own Wine prefix).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/credential_manager_store.h"
#include "platform/windows/system_error_text.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

namespace {

constexpr const char* kTarget = "Brannovale/auth_token";

class CredentialManagerStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store->remove(kTarget).ok()); }
    void TearDown() override { (void)store->remove(kTarget); }

    std::optional<std::string> read() {
        auto answer = store->read(kTarget);
        EXPECT_TRUE(answer.ok()) << answer.error();
        return answer.ok() ? *answer : std::nullopt;
    }

    std::shared_ptr<platform::CredentialStore> store = platform::win32::make_credential_manager_store();
};

TEST_F(CredentialManagerStore, WritesReadsReplacesAndDeletesTheToken) {
    EXPECT_EQ(read(), std::nullopt) << "nothing stored reads as nothing, not as an error";

    ASSERT_TRUE(store->write(kTarget, "first-token").ok());
    EXPECT_EQ(read(), "first-token");

    ASSERT_TRUE(store->write(kTarget, "second-token").ok());
    EXPECT_EQ(read(), "second-token");

    ASSERT_TRUE(store->remove(kTarget).ok());
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(store->remove(kTarget).ok()) << "removing what is not there is no failure";
}

TEST_F(CredentialManagerStore, StoredBytesComeBackAsValidUtf8) {
    struct Case {
        std::string stored;
        std::string read;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},  // an empty token is a text, not nothing
             {"t\xC3\xB6ken \xF0\x9F\x94\x91", "t\xC3\xB6ken \xF0\x9F\x94\x91"},
             {"a\xFF"
              "b\xE2\x82",
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"},  // each ill-formed part reads as U+FFFD
         }) {
        ASSERT_TRUE(store->write(kTarget, c.stored).ok());
        EXPECT_EQ(read(), c.read);
    }
}

TEST_F(CredentialManagerStore, AFailedWriteSaysWhyWithTheSystemsMessage) {
    // A target name longer than the system allows.
    const std::string too_long(CRED_MAX_GENERIC_TARGET_NAME_LENGTH + 1, 't');
    auto written = store->write(too_long, "token");
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error(), ::testing::MatchesRegex("CredWriteW failed: .+ \\(0x8007\\w\\w\\w\\w\\)"));
}

TEST(SystemErrorText, IsTheMessageAndTheHresultOrTheHresultAlone) {
    const std::string not_found = platform::win32::system_error_text(ERROR_NOT_FOUND);
    EXPECT_TRUE(not_found.ends_with(" (0x80070490)")) << not_found;
    EXPECT_GT(not_found.size(), std::string(" (0x80070490)").size()) << "the system's message comes first";
    EXPECT_EQ(not_found.find_first_of("\r\n"), std::string::npos) << "no line break from the message";

    // A code the system has no message for.
    EXPECT_EQ(platform::win32::system_error_text(0x3FFF), "0x80073FFF");
}

}  // namespace
