// Text of unknown make: lenient decoding, counting and cutting by code points, case mapping, trimming.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t limit = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string valid = core::to_valid_utf8(bytes);
    FUZZ_CHECK(core::is_valid_utf8(valid));
    FUZZ_CHECK(core::is_valid_utf8(bytes) == (valid == bytes));
    FUZZ_CHECK(core::to_valid_utf8(valid) == valid);
    const std::u32string decoded = core::decode_utf8(bytes);
    FUZZ_CHECK(decoded.size() == core::count_code_points(bytes));
    FUZZ_CHECK(core::count_code_points(valid) == decoded.size());
    std::string encoded;
    for (char32_t cp : decoded)
        core::append_utf8(encoded, cp);
    FUZZ_CHECK(encoded == valid);

    // A cut text is a prefix, valid UTF-8 when the text is, no longer than asked, and as long as allowed.
    for (std::string_view text : {bytes, std::string_view(valid)}) {
        const std::string_view cut = core::truncate_code_points(text, limit);
        FUZZ_CHECK(text.starts_with(cut));
        const std::size_t count = core::count_code_points(cut);
        FUZZ_CHECK(count <= limit);
        FUZZ_CHECK(count == limit || cut.size() == text.size());
        FUZZ_CHECK(core::to_valid_utf8(text).starts_with(core::to_valid_utf8(cut)));
        if (text.data() == valid.data())
            FUZZ_CHECK(core::is_valid_utf8(cut));
    }

    FUZZ_CHECK(core::is_valid_utf8(core::to_lower(bytes)));
    FUZZ_CHECK(core::is_valid_utf8(core::to_upper(bytes)));
    const std::string_view trimmed = core::trim_white_space(bytes);
    FUZZ_CHECK(bytes.find(trimmed) != std::string_view::npos);
    FUZZ_CHECK(core::trim_white_space(trimmed) == trimmed);
    return 0;
}
