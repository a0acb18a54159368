#include "activity/classifier.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"

namespace activity {
namespace {

using namespace std::string_view_literals;

constexpr std::array kBrowserNames = {"arc"sv,     "brave"sv,   "opera"sv,         "chrome"sv,        "msedge"sv,
                                      "firefox"sv, "vivaldi"sv, "google chrome"sv, "brave browser"sv, "microsoft edge"sv};

constexpr std::array kBrowserTitleSuffixes = {
    " - Google Chrome"sv,    " \u2014 Google Chrome"sv,  " - Mozilla Firefox"sv, " \u2014 Mozilla Firefox"sv,
    " - Microsoft Edge"sv,   " \u2014 Microsoft Edge"sv, " - Brave"sv,           " \u2014 Brave"sv,
    " - Vivaldi"sv,          " - Opera"sv,               " \u2014 Arc"sv,        " - Arc"sv,
};

constexpr std::array kTerminalApps = {"warp"sv,   "iterm"sv,   "kitty"sv,   "hyper"sv,    "tabby"sv,
                                      "iterm2"sv, "ghostty"sv, "wezterm"sv, "terminal"sv, "alacritty"sv};

constexpr std::array kEditorTitleSuffixes = {
    " \u2014 nvim"sv,  " - nvim"sv,  " \u2014 vim"sv,   " - vim"sv,   " \u2014 neovim"sv, " - neovim"sv,
    " \u2014 emacs"sv, " - emacs"sv, " \u2014 helix"sv, " - helix"sv, " \u2014 hx"sv,     " - hx"sv,
};

constexpr std::array kEditorTitlePrefixes = {"nvim "sv, "vim "sv, "neovim "sv, "vi "sv, "emacs "sv, "helix "sv, "hx "sv};

constexpr std::array kIdeApps = {
    "code"sv,       "code - insiders"sv, "idea64"sv,    "idea"sv,     "webstorm64"sv,  "webstorm"sv,
    "pycharm64"sv,  "pycharm"sv,         "goland64"sv,  "goland"sv,   "rider64"sv,     "rider"sv,
    "clion64"sv,    "clion"sv,           "datagrip64"sv, "datagrip"sv, "phpstorm64"sv, "phpstorm"sv,
    "rustrover64"sv, "rustrover"sv,      "devenv"sv,    "sublime_text"sv, "notepad++"sv, "vim"sv,
    "nvim"sv,       "emacs"sv,           "cursor"sv,    "zed"sv,      "fleet"sv,
};

constexpr std::array kTitleSeparators = {" \u2014 "sv, " \u2013 "sv, " - "sv};

constexpr std::string_view kModifiedMark = "\u25CF "sv;

constexpr std::array kDesignAppMarkers = {"photoshop"sv, "illustrator"sv, "figma"sv,    "sketch"sv,
                                          "xd"sv,        "afterfx"sv,     "premiere"sv, "blender"sv};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::find(table.begin(), table.end(), text) != table.end();
}

std::string_view trim(std::string_view text) { return core::trim_white_space(text); }

std::string_view after_last_slash(std::string_view text) {
    std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::optional<std::string> terminal_document(std::string_view title) {
    for (std::string_view suffix : kEditorTitleSuffixes) {
        if (!title.ends_with(suffix))
            continue;
        std::string_view head = trim(title.substr(0, title.size() - suffix.size()));
        if (head.empty())
            continue;
        std::string_view name = trim(after_last_slash(head));
        if (!name.empty())
            return std::string(name);
    }
    std::string lower = core::to_lower(title);
    for (std::string_view prefix : kEditorTitlePrefixes) {
        if (!std::string_view(lower).starts_with(prefix))
            continue;
        // Only ASCII letters lower-case to these prefixes, so the cut falls on a character boundary.
        std::string_view rest = trim(title.substr(std::min(prefix.size(), title.size())));
        std::string_view name = trim(after_last_slash(rest));
        if (!name.empty())
            return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> ide_document(std::string_view title) {
    std::size_t cut = title.size();
    for (std::string_view separator : kTitleSeparators)
        cut = std::min(cut, title.find(separator));
    std::string_view head = trim(title.substr(0, cut));
    while (head.starts_with(kModifiedMark))
        head.remove_prefix(kModifiedMark.size());
    head = trim(head);
    if (!head.empty() && head.find('.') != std::string_view::npos)
        return std::string(head);
    return std::nullopt;
}

// The leftmost "[name]" with at least one character inside and no "]" in it. A plain scan in place
// of a regular expression, so no title can make it backtrack.
std::optional<std::string_view> bracketed_name(std::string_view title) {
    for (std::size_t open = title.find('['); open != std::string_view::npos; open = title.find('[', open + 1)) {
        std::size_t close = title.find(']', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        if (close > open + 1)
            return title.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

std::optional<std::string> design_document(std::string_view title) {
    if (auto name = bracketed_name(title))
        return std::string(*name);
    std::size_t first = title.find(" - ");
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = title.substr(first + 3);
    // A blank second piece still names a document: the empty one.
    return std::string(trim(rest.substr(0, rest.find(" - "))));
}

}  // namespace

bool is_browser(std::string_view app_name) { return is_one_of(core::to_lower(app_name), kBrowserNames); }

std::optional<std::string> strip_browser_suffix(std::string_view title) {
    if (title.empty())
        return std::nullopt;
    for (std::string_view suffix : kBrowserTitleSuffixes) {
        if (!title.ends_with(suffix))
            continue;
        std::string_view page = trim(title.substr(0, title.size() - suffix.size()));
        if (!page.empty())
            return std::string(page);
    }
    return std::string(title);
}

std::optional<std::string> document_from_title(std::string_view app_name, std::string_view title) {
    std::string app = core::to_lower(app_name);
    if (is_one_of(app, kTerminalApps))
        return terminal_document(title);
    bool is_ide = std::any_of(kIdeApps.begin(), kIdeApps.end(), [&](std::string_view ide) {
        return app == ide || (app.size() > ide.size() && app.starts_with(ide) && app[ide.size()] == ' ');
    });
    if (is_ide) {
        if (auto document = ide_document(title))
            return document;
    }
    bool is_design = std::any_of(kDesignAppMarkers.begin(), kDesignAppMarkers.end(),
                                 [&](std::string_view marker) { return app.find(marker) != std::string::npos; });
    if (is_design)
        return design_document(title);
    return std::nullopt;
}

}  // namespace activity
