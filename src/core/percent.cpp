/*
 * Encodes and decodes percent escapes byte by byte. Path segments and form fields are escaped with
 * upper-case hex, and decoding turns valid %XX triples back into bytes. Form queries are split
 * into name and value pairs; each part has '+' replaced first, is then percent-decoded, and is
 * finally repaired into valid UTF-8.
 */
#include "core/percent.h"

#include "core/utf8.h"

namespace core {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Checks ASCII letters and digits only, regardless of locale, so each byte of a multibyte UTF-8
// character is escaped.
bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

void append_escaped(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    // High nibble first, then low: a blank (0x20) becomes "%20" and '/' (0x2F) becomes "%2F".
    out.push_back('%');
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

std::string decode_form_component(std::string_view text) {
    std::string plus_as_blank(text);
    // '+' becomes a blank before decoding, so an escaped "%2B" still gives a literal plus:
    // "a+b%2B" reads as "a b+".
    for (char& c : plus_as_blank) {
        if (c == '+') {
            c = ' ';
        }
    }
    return to_valid_utf8(percent_decode(plus_as_blank));
}

}  // namespace

std::string percent_encode_path_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_urlencode_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // No separator comes before the first pair. An empty list gives an empty string, and {"q",
        // "a b"} gives "q=a+b".
        if (!out.empty()) {
            out.push_back('&');
        }
        out += form_urlencode(name);
        out.push_back('=');
        out += form_urlencode(value);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it: "%41" gives "A", while "%4" and
        // "%zz" are copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

QueryPairs parse_query(std::string_view query) {
    QueryPairs pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Doubled or trailing '&' leave empty pieces, which are dropped: "a=1&&b" gives ("a","1")
        // and ("b","").
        if (piece.empty()) {
            continue;
        }
        // Only the first '=' splits, so "k=v=w" has the value "v=w".
        const std::size_t eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

}  // namespace core
