/*
 * Checks the two conversions between UTF-16 wide strings and UTF-8. Ill-formed input never makes
 * them fail. Each unpaired surrogate becomes one replacement character, whether it is a high one
 * alone, a low one alone, a low before a high, or a high at the very end. So does an ill-formed
 * UTF-8 byte, and the characters around it convert unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

using platform::win32::utf16_to_utf8;
using platform::win32::utf8_to_utf16;

TEST(WideText, Utf16BecomesUtf8WithUnpairedSurrogatesReplaced) {
    struct Case {
        std::wstring_view utf16;
        std::string_view utf8;
    };
    for (const Case& c : std::vector<Case>{
             {L"", ""},
             {L"caf\u00e9 \u2013 \u6642", "caf\xC3\xA9 \xE2\x80\x93 \xE6\x99\x82"},
             {L"\xD83D\xDD52", "\xF0\x9F\x95\x92"},  // a pair
             {L"a\xD83D"
              L"b",
              "a\xEF\xBF\xBD"
              "b"},  // high alone
             {L"a\xDD52"
              L"b",
              "a\xEF\xBF\xBD"
              "b"},                                          // low alone
             {L"\xDD52\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong way round
             {L"x\xD83D", "x\xEF\xBF\xBD"},                  // high at the end
         })
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
}

// Plain ASCII must come back unchanged, and a four-byte UTF-8 sequence must become one surrogate
// pair.
TEST(WideText, Utf8BecomesUtf16WithIllFormedSequencesReplaced) {
    EXPECT_EQ(utf8_to_utf16("Brannovale/auth_token"), L"Brannovale/auth_token");
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x95\x92 caf\xC3\xA9"), L"\xD83D\xDD52 caf\u00e9");
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              L"a\xFFFD"
              L"b");
}

}  // namespace
