/*
 * Checks the UTF-8 helpers against one another. Each decode case is also run through the counter,
 * the re-encoder, the repairing copy and the validity check, so all of them must agree on where
 * ill-formed input is split. Separate cases pin how single scalars are encoded, truncation by code
 * points, full case mapping that ignores the locale, and trimming of Unicode white space.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace {

// Shorthand for the code point that each ill-formed subpart decodes to; the validity check below
// also treats its presence as the mark of ill-formed input.
constexpr char32_t R = core::kReplacementCharacter;

struct DecodeCase {
    std::string_view bytes;
    std::u32string code_points;
};

// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode and WHATWG rule).
const DecodeCase kDecodeCases[] = {
    {"", U""},
    {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
    {"\xC3", {R}},
    {"\xC3(", {R, '('}},
    {"\xE2\x82", {R}},
    {"\xE2\x82(", {R, '('}},
    {"\xF0\x9F\x98"
     "a",
     {R, 'a'}},
    {"\x80", {R}},
    {"\xFF\xFE", {R, R}},
    {"\xC0\xAF", {R, R}},                // overlong
    {"\xE0\x80\xAF", {R, R, R}},         // overlong
    {"\xED\xA0\x80", {R, R, R}},         // surrogate
    {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
    {"a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     {'a', R, R, R, 'b', R, 'c', R, R, 'd'}},
};

TEST(Utf8, DecodesLenientlyWithMaximalSubpartReplacement) {
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(core::decode_utf8(c.bytes), c.code_points) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(core::count_code_points(c.bytes), c.code_points.size());

        // The expected repair is built by encoding the expected code points one at a time, so
        // to_valid_utf8 must emit one encoded U+FFFD per replaced subpart and pass every valid
        // sequence through byte for byte.
        std::string reencoded;
        for (char32_t cp : c.code_points) {
            core::append_utf8(reencoded, cp);
        }
        EXPECT_EQ(core::to_valid_utf8(c.bytes), reencoded);

        // A case counts as well formed exactly when its expected decoding has no replacement
        // character, which holds only because no case here decodes a literal U+FFFD from valid
        // bytes.
        const bool well_formed = c.code_points.find(R) == std::u32string::npos;
        EXPECT_EQ(core::is_valid_utf8(c.bytes), well_formed) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
    EXPECT_EQ(core::encode_utf8(U'A'), "A");
    EXPECT_EQ(core::encode_utf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(core::encode_utf8(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(core::encode_utf8(0x10FFFF), "\xF4\x8F\xBF\xBF");
    // Surrogates and values past U+10FFFF are not scalar values, so both come out as the
    // three-byte encoding of U+FFFD instead of failing.
    EXPECT_EQ(core::encode_utf8(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(core::encode_utf8(0x110000), "\xEF\xBF\xBD");
}

TEST(Utf8, TruncatesOnCharacterBoundaries) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::string_view expected;
    };
    // max counts code points, not bytes: a limit of 2 on the first text keeps three bytes, and a
    // limit past the end returns the text whole.
    const Case cases[] = {
        {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
        {"h\xC3\xA9llo", 5, "h\xC3\xA9llo"},
        {"h\xC3\xA9llo", 50, "h\xC3\xA9llo"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
        {"abc", 0, ""},
        {"\xE2\x82(", 1, "\xE2\x82"},  // an ill-formed subpart counts as one character, kept as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::truncate_code_points(c.text, c.max), c.expected)
            << ::testing::PrintToString(c.text) << " to " << c.max;
    }
}

TEST(Utf8, CaseMappingIsFullAndLocaleIndependent) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        {"Google Chrome", "google chrome"},
        {"\xC3\x84RGER \xC3\x9F", "\xC3\xA4rger \xC3\x9F"},                        // ÄRGER ß → ärger ß
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                   // İ → i + combining dot
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος (final ς)
        {"\xCE\xA3", "\xCF\x83"},                                                  // a lone Σ is not final
        {"I", "i"},                                                                // no Turkish dotless ı
        {"\xFF"
         "A",
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::to_lower(c.text), c.lower) << ::testing::PrintToString(c.text);
    }
    // Upper-casing is full mapping as well, so one character may grow into two, as the second
    // check shows.
    EXPECT_EQ(core::to_upper("Post"), "POST");
    EXPECT_EQ(core::to_upper("stra\xC3\x9F"
                             "e"),
              "STRASSE");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // Only white space is taken from the two ends: an invalid byte is neither trimmed nor
    // repaired, and a text of nothing but spaces trims to empty.
    const Case cases[] = {
        {"  \t a b \r\n", "a b"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83", "x"},                  // no-break, ideographic and em spaces
        {"\xC2\x85x\xE2\x80\xA8", "x"},                              // next line, line separator
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not white space
        {" \xFF ", "\xFF"},
        {" \t\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
    }
}

}  // namespace
