// Case mapping needs Unicode's full tables; ICU has them.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace core {
namespace {

std::string from_icu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    // The root locale gives the language-neutral mapping, with final sigma handled in context.
    return from_icu(icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
    return from_icu(icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()));
}

}  // namespace core
