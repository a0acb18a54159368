// Program names and window titles as the window system reports them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "activity/classifier.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The program name is up to the first NUL, the title after it.
    const auto fields = nul_fields(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    const std::string_view app = fields[0];
    const std::string_view title = fields[1];
    const bool valid = core::is_valid_utf8(app) && core::is_valid_utf8(title);

    (void)activity::is_browser(app);

    // A page title is the window title or a non-empty, trimmed part of it, cut at a character boundary.
    if (const auto page = activity::strip_browser_suffix(title)) {
        FUZZ_CHECK(!page->empty());
        FUZZ_CHECK(title.find(*page) != std::string_view::npos);
        if (valid)
            FUZZ_CHECK(core::is_valid_utf8(*page));
    } else {
        FUZZ_CHECK(title.empty());
    }

    // A document is a part of the title; only a design app's blank second " - " piece gives the empty one.
    if (const auto document = activity::document_from_title(app, title)) {
        FUZZ_CHECK(!document->empty() || title.find(" - ") != std::string_view::npos);
        FUZZ_CHECK(title.find(*document) != std::string_view::npos);
        if (valid)
            FUZZ_CHECK(core::is_valid_utf8(*document));
    }
    return 0;
}
