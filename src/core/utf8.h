#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text: lenient decoding, code point counts and cuts, Unicode case mapping and trimming.
// Ill-formed input never throws: each maximal ill-formed subpart (the Unicode and WHATWG rule)
// counts as one character and reads as U+FFFD.
namespace core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

std::u32string decode_utf8(std::string_view bytes);

// The bytes with every ill-formed subpart replaced by U+FFFD; well-formed input comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Surrogates and values above U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(char32_t code_point);

std::size_t count_code_points(std::string_view text);

// The longest prefix of at most `max_code_points` characters; never splits a sequence.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

// Full Unicode case mapping, independent of the user's locale ("İ" → "i̇", "ß" → "SS" upper-cased).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// ASCII letters only, for names that protocols and systems spell in ASCII (header names, charsets,
// schemes, program names); every other byte passes unchanged.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The White_Space property: ASCII blanks and controls \t..\r, U+0085, no-break and typographic spaces.
bool is_white_space(char32_t code_point);
std::string_view trim_white_space(std::string_view text);

}  // namespace core
