#pragma once
#include <optional>
#include <string>
#include <string_view>

// Pure text rules over an app name and a window title: is it a browser, which page or document
// does the window show.
namespace activity {

bool is_browser(std::string_view app_name);

// The page title inside a browser window title: the title without the browser's name.
std::optional<std::string> strip_browser_suffix(std::string_view title);

// The document or file name a terminal editor, IDE or design tool shows in its title.
std::optional<std::string> document_from_title(std::string_view app_name, std::string_view title);

}  // namespace activity
