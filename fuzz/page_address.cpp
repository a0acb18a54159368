// Page addresses as a browser reports them, cleaned into an upload's detail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "activity/url_detail.h"
#include "core/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cleaned = activity::clean_detail_url(text);
    if (!cleaned)
        return 0;
    // A clean address is printable ASCII, http or https, and cleaning it again changes nothing.
    for (char c : *cleaned)
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    FUZZ_CHECK(cleaned->starts_with("http://") || cleaned->starts_with("https://"));
    FUZZ_CHECK(cleaned->find('@') == std::string::npos || cleaned->find('@') > cleaned->find('/', 8));
    const auto again = activity::clean_detail_url(*cleaned);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *cleaned);
    return 0;
}
