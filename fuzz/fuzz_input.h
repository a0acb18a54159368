#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

// An input split at NULs into `count` fields: the last one takes the rest, missing ones are empty.
inline std::vector<std::string_view> nul_fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t cut = text.find('\0');
        if (cut == std::string_view::npos)
            break;
        out.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    out.push_back(text);
    out.resize(count);
    return out;
}
