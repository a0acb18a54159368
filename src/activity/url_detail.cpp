#include "activity/url_detail.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/percent.h"
#include "core/utf8.h"

namespace activity {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
using core::ascii_lower;

enum class EncodeSet { Path, Query, Fragment };

bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>')
        return true;
    switch (set) {
        case EncodeSet::Path:
            return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Query:
            return c == '#' || c == '\'';
        case EncodeSet::Fragment:
            return c == '`';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F)
        return true;
    return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Domain to ASCII with the URL Standard's settings for UTS #46.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    static UIDNA* idna = [] {
        UErrorCode error = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &error);
        return U_FAILURE(error) ? nullptr : made;
    }();
    if (!idna)
        return std::nullopt;
    std::vector<char> out(domain.size() * 4 + 64);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length) + 1);
        error = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &info, &error);
    }
    // Hyphen placement and DNS length are not checked for URLs.
    constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                  UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(error) || (info.errors & ~kIgnored) != 0 || length <= 0)
        return std::nullopt;
    return std::string(out.data(), static_cast<std::size_t>(length));
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 16 && is_ascii_alpha(c) && ascii_lower(c) <= 'f')
            digit = ascii_lower(c) - 'a' + 10;
        else
            return std::nullopt;
        if (digit >= radix)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;  // large enough to fail every range check, without overflow
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[...]" written with the longest run of zero pieces compressed, lower-case hexadecimal.
std::optional<std::string> ipv6_host(std::string_view inside) {
    std::array<unsigned char, 16> bytes;
    if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1)
        return std::nullopt;
    std::array<unsigned, 8> pieces;
    for (std::size_t i = 0; i < 8; ++i)
        pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string piece;
        unsigned v = pieces[i];
        do {
            piece.insert(piece.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += piece;
        if (i < 7)
            out += ':';
    }
    return out + "]";
}

std::optional<std::string> parse_host(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    if (text.front() == '[') {
        if (text.back() != ']')
            return std::nullopt;
        return ipv6_host(text.substr(1, text.size() - 2));
    }
    std::string domain = core::to_valid_utf8(core::percent_decode(text));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::nullopt;
    for (char c : *ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (ends_in_number(*ascii))
        return ipv4_host(*ascii);
    return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    std::string lower = ascii_lower(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::string parse_path(std::string_view text) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // `text` begins with a slash (or is empty): each segment follows one slash.
    if (!text.empty())
        start = 1;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("/\\", start);
        bool last = end == std::string_view::npos;
        std::string_view segment = text.substr(start, last ? std::string_view::npos : end - start);
        if (is_double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (last)
            break;
        start = end + 1;
    }
    if (segments.empty())
        return "/";
    std::string out;
    for (const std::string& s : segments)
        out += "/" + s;
    return out;
}

}  // namespace

std::optional<std::string> clean_detail_url(std::string_view text) {
    std::string input;
    for (char c : core::trim_white_space(text)) {
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    }
    std::string_view rest = input;
    while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20)
        rest.remove_prefix(1);
    while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= 0x20)
        rest.remove_suffix(1);

    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest[0]))
        return std::nullopt;
    std::string scheme = ascii_lower(rest.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    rest.remove_prefix(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);

    std::size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    // Whatever stands before the last "@" is the user name and password, which are dropped.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    if (authority.empty())
        return std::nullopt;
    std::string_view host_text = authority;
    std::string_view port_text;
    std::size_t port_colon = authority.front() == '[' ? authority.find("]:") : authority.find(':');
    if (!authority.empty() && port_colon != std::string_view::npos) {
        std::size_t cut = authority.front() == '[' ? port_colon + 1 : port_colon;
        host_text = authority.substr(0, cut);
        port_text = authority.substr(cut + 1);
    }
    auto host = parse_host(host_text);
    if (!host || host->empty())
        return std::nullopt;
    std::string port;
    if (!port_text.empty()) {
        if (!std::all_of(port_text.begin(), port_text.end(), is_ascii_digit))
            return std::nullopt;
        std::size_t digits = port_text.find_first_not_of('0');
        std::string_view significant = digits == std::string_view::npos ? "0" : port_text.substr(digits);
        if (significant.size() > 5 || std::stoul(std::string(significant)) > 65535)
            return std::nullopt;
        port = std::string(significant);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
            port.clear();
    }

    std::size_t fragment_at = rest.find('#');
    std::string_view fragment_text = fragment_at == std::string_view::npos ? std::string_view() : rest.substr(fragment_at);
    rest = rest.substr(0, fragment_at);
    std::size_t query_at = rest.find('?');
    std::string_view query_text = query_at == std::string_view::npos ? std::string_view() : rest.substr(query_at);
    rest = rest.substr(0, query_at);

    std::string out = scheme + "://" + *host;
    if (!port.empty())
        out += ":" + port;
    out += parse_path(rest);
    if (!query_text.empty())
        out += "?" + percent_encode(query_text.substr(1), EncodeSet::Query);
    if (!fragment_text.empty())
        out += "#" + percent_encode(fragment_text.substr(1), EncodeSet::Fragment);
    return out;
}

}  // namespace activity
