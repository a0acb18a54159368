/*
 * Reads and writes UTF-8 text. One decoder, next_code_point, steps through the bytes one character
 * at a time and marks ill-formed input with a value that no code point has. Decoding, repairing,
 * validating, counting, cutting and trimming all loop over that decoder, and append_utf8 does the
 * reverse, writing a code point as bytes.
 */
#include "core/utf8.h"

#include <algorithm>

namespace core {
namespace {

// The value lies above U+10FFFF, so no decoded character can be mistaken for it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Reads one character at `pos` and moves past it. An ill-formed sequence answers kInvalid and moves past
// its maximal subpart: the longest prefix of a valid sequence, or one byte when there is none.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Callers keep pos inside the text; a byte below 0x80 is a whole character on its own.
    const unsigned char lead = byte(pos++);
    if (lead < 0x80) {
        return lead;
    }
    int needed;
    char32_t cp;
    // Only the first continuation byte gets a narrowed range; the loop resets the range to 80..BF
    // after it.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // Lead bytes C0, C1 and F5 to FF, and a bare continuation byte 80 to BF, reach the final else,
    // so each one is a single ill-formed byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            lower = 0xA0;  // overlong
        } else if (lead == 0xED) {
            upper = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            lower = 0x90;  // overlong
        } else if (lead == 0xF4) {
            upper = 0x8F;  // above U+10FFFF
        }
    } else {
        return kInvalid;
    }
    for (int i = 0; i < needed; ++i) {
        // A missing or out-of-range continuation byte ends the subpart without being consumed, so
        // it is read again as the next character. E0 80 gives two U+FFFD, and E2 82 followed by
        // 'A' gives U+FFFD then 'A'.
        if (pos >= bytes.size() || byte(pos) < lower || byte(pos) > upper) {
            return kInvalid;
        }
        cp = (cp << 6) | (byte(pos++) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return cp;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // Each character takes at least one byte, so the byte count bounds the result.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const char32_t cp = next_code_point(bytes, pos);
        out.push_back(cp == kInvalid ? kReplacementCharacter : cp);
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (next_code_point(bytes, pos) == kInvalid) {
            append_utf8(out, kReplacementCharacter);
        } else {
            // Well-formed sequences are copied byte for byte. A replacement takes three bytes, so
            // the output can be longer than the input.
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (next_code_point(bytes, pos) == kInvalid) {
            return false;
        }
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacementCharacter;
    }
    // The thresholds are the first values that need two, three and four bytes. For example, U+00E9
    // is below 0x800, so it becomes C3 A9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    // Each ill-formed subpart counts as one character, as in decode_utf8.
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        next_code_point(text, pos);
    }
    return count;
}

std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t pos = 0;
    // An ill-formed subpart counts as one character here too, and a maximum of 0 answers an empty
    // view.
    for (std::size_t count = 0; count < max_code_points && pos < text.size(); ++count) {
        next_code_point(text, pos);
    }
    return text.substr(0, pos);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // The four-iterator form also requires equal lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_white_space(char32_t cp) {
    // The White_Space property: a fixed list that Unicode keeps stable, so no tables are needed.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // begin starts past the end and end at zero, so text with nothing kept, whether empty or all
    // white space, answers an empty view. Ill-formed bytes count as content and stay in the
    // result.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        if (cp == kInvalid || !is_white_space(cp)) {
            begin = std::min(begin, start);
            end = pos;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace core
