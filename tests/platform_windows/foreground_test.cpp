// The Win32 foreground probe against real windows (under Wine in CI, on an Xvfb display).
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32_foreground.h"

#include <windows.h>

namespace {

void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A hidden top-level window of this program.
HWND create_window(const wchar_t* title) {
    static const ATOM window_class = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TrellionProbeTestWindow";
        return RegisterClassW(&wc);
    }();
    return CreateWindowExW(0, MAKEINTATOM(window_class), title, WS_POPUP, 10, 10, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A window shown and brought to the front. It stays until the program ends: without a window
// manager, Wine waits two seconds for the desktop to take the focus whenever the active window goes.
HWND show_in_front(const wchar_t* title) {
    HWND window = create_window(title);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    pump_messages();
    return window;
}

// What the replaced GetForegroundWindow answers.
HWND g_window = nullptr;
void* given_window() {
    return g_window;
}
void* no_window() {
    return nullptr;
}
void* open_fails(unsigned long) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}
void* open_invalid_handle(unsigned long) {
    return INVALID_HANDLE_VALUE;
}

TEST(Win32Foreground, AnswersTheWindowInFrontWithItsTitleAndThisProgram) {
    // Non-ASCII, with a character outside the BMP (a surrogate pair in UTF-16).
    HWND window = show_in_front(L"Zeitplan \u2013 caf\u00e9 \U0001F552");
    ASSERT_EQ(GetForegroundWindow(), window) << "the test window could not be brought to the front";

    auto seen = platform::win32::make_foreground_probe()->foreground();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, "Zeitplan \u2013 caf\u00e9 \U0001F552");
    EXPECT_EQ(seen->app_name, "platform_windows_tests");
    // Win32 form: a drive letter and backslashes.
    EXPECT_EQ(seen->exe_path.substr(1, 2), ":\\") << seen->exe_path;
    EXPECT_TRUE(seen->exe_path.ends_with("\\platform_windows_tests.exe")) << seen->exe_path;
}

TEST(Win32Foreground, AWindowWithoutTitleStillHasItsOwner) {
    HWND window = show_in_front(L"");
    ASSERT_EQ(GetForegroundWindow(), window);

    auto seen = platform::win32::make_foreground_probe()->foreground();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, "");
    EXPECT_EQ(seen->app_name, "platform_windows_tests");
}

TEST(Win32Foreground, NoWindowOrOneThatVanishedGivesNoAnswer) {
    g_window = create_window(L"gone soon");
    ASSERT_TRUE(DestroyWindow(g_window));

    for (auto source : {no_window, given_window}) {
        auto probe = platform::win32::make_foreground_probe({.foreground_window = source});
        EXPECT_FALSE(probe->foreground().has_value());
    }
}

// The title is still worth recording when the owner cannot be told.
TEST(Win32Foreground, AnOwnerThatCannotBeOpenedLeavesOnlyTheTitle) {
    g_window = create_window(L"locked owner");

    for (auto open : {open_fails, open_invalid_handle}) {
        auto probe =
            platform::win32::make_foreground_probe({.foreground_window = given_window, .open_process = open});
        auto seen = probe->foreground();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->title, "locked owner");
        EXPECT_EQ(seen->exe_path, "");
        EXPECT_EQ(seen->app_name, "");
    }
}

}  // namespace
