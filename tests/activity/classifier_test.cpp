#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "activity/classifier.h"
#include "platform/foreground.h"

using activity::document_from_title;
using activity::is_browser;
using activity::strip_browser_suffix;
using std::nullopt;
using std::optional;
using std::string;

TEST(Classifier, IsBrowserMatchesWholeNamesInAnyCase) {
    struct Case {
        const char* app;
        bool browser;
    } cases[] = {
        {"Chrome", true},         {"Google Chrome", true}, {"MSEDGE", true},           {"chrome.exe", false},
        {"Chromium", false},      {"/usr/bin/chrome", false}, {"", false},           {"firefox ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_browser(c.app), c.browser) << c.app;
}

TEST(Classifier, StripBrowserSuffix) {
    struct Case {
        const char* title;
        optional<string> page;
    } cases[] = {
        {"", nullopt},
        {"Inbox - Google Chrome", "Inbox"},
        {"Docs \u2014 Mozilla Firefox", "Docs"},
        {" - Google Chrome", " - Google Chrome"},
        {"Inbox - google chrome", "Inbox - google chrome"},
        {"  Inbox   - Brave", "Inbox"},
        {"\u00A0Inbox\u3000 - Vivaldi", "Inbox"},  // Unicode blanks are trimmed too
        {"Page - Arc", "Page"},
        {"  plain title  ", "  plain title  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_browser_suffix(c.title), c.page) << c.title;
}

TEST(Classifier, DocumentFromTitle) {
    struct Case {
        const char* app;
        const char* title;
        optional<string> document;
    } cases[] = {
        // terminals
        {"kitty", "src/app/report.txt - nvim", "report.txt"},
        {"kitty", "NVIM notes", "notes"},
        {"kitty", "notes - NVIM", nullopt},
        {"kitty", "zsh", nullopt},
        {"kitty", "x/ - nvim", nullopt},
        {"Alacritty", "vi  ~/todo/list.md ", "list.md"},
        {"WezTerm", "main.rs \u2014 hx", "main.rs"},
        {"kitty", "report.txt - Code", nullopt},  // a terminal never goes on to the IDE rule
        // IDEs
        {"Code", "\u25CF report.txt \u2014 app \u2014 Editor", "report.txt"},
        {"Code", "\u25CF \u25CF  x.py - app", "x.py"},
        {"Code", "Welcome - app", nullopt},
        {"idea64", "app \u2013 build.gradle", nullopt},
        {"code", "a.txt - b \u2014 c", "a.txt"},
        {"Code - Insiders", "lib.rs - app", "lib.rs"},
        {"sublime_text extra", "notes.md - proj", "notes.md"},
        {"codex", "notes.md - proj", nullopt},  // not "code" followed by a blank
        // design tools
        {"Figma", "Landing [home] - Figma", "home"},
        {"Figma", "Landing - Figma", "Figma"},
        {"Figma", "Landing -   - x", ""},  // a blank second piece is the empty document
        {"Sketch", "Board - ", ""},
        {"Figma", "a [] b [ c ] d", " c "},
        {"Photoshop", "untitled", nullopt},
        {"AdobeXD", "Board - Layout - more", "Layout"},
        {"Blender", "[unclosed - scene", "scene"},
        // everything else
        {"slack", "general - Team [x]", nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(document_from_title(c.app, c.title), c.document) << c.app << " | " << c.title;
}

TEST(Classifier, LongBracketTitlesStayLinear) {
    // A title of brackets that never close must not make the scan blow up.
    string title(200'000, '[');
    EXPECT_EQ(document_from_title("figma", title), nullopt);
    title += "]x";
    EXPECT_EQ(document_from_title("figma", title), string(199'999, '['));
}

TEST(Classifier, AppNameFromExePath) {
    struct Case {
        const char* path;
        const char* app;
    } cases[] = {
        {"/usr/bin/kitty", "kitty"},
        {"C:\\Windows\\explorer.exe", "explorer"},
        {"C:\\Program Files\\Tools\\RUN.EXE", "RUN"},
        {"/opt/x/.exe", ""},
        {"", ""},
        {"/usr/lib/firefox/firefox-bin", "firefox-bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::app_name_from_exe_path(c.path), c.app) << c.path;
}
