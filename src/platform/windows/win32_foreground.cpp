#include "platform/windows/win32_foreground.h"

#include <algorithm>
#include <string>

#include "platform/registry.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace platform::win32 {
namespace {

constexpr DWORD kImagePathCapacity = 1024;

void* system_foreground_window() {
    return GetForegroundWindow();
}

void* system_open_process(unsigned long process_id) {
    return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
}

std::string window_title(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    // A title that grew since its length was read is cut to the buffer.
    const int copied = GetWindowTextW(window, buffer.data(), length + 1);
    if (copied <= 0)
        return {};
    return utf16_to_utf8(
        std::wstring_view(buffer.data(), static_cast<std::size_t>(std::min(copied, length))));
}

class Win32ForegroundProbe final : public ForegroundProbe {
public:
    explicit Win32ForegroundProbe(ForegroundCalls calls) : m_calls(calls) {
        if (!m_calls.foreground_window)
            m_calls.foreground_window = system_foreground_window;
        if (!m_calls.open_process)
            m_calls.open_process = system_open_process;
    }

    std::optional<ForegroundWindow> foreground() override {
        HWND window = static_cast<HWND>(m_calls.foreground_window());
        if (!window)
            return std::nullopt;
        std::string title = window_title(window);
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        // A window that went away meanwhile has no owner any more.
        if (process_id == 0)
            return std::nullopt;
        std::string exe_path = image_path(process_id);
        return ForegroundWindow{app_name_from_exe_path(exe_path), std::move(title), std::move(exe_path)};
    }

private:
    // Empty when the owner cannot be opened with limited query rights or its image name not read
    // (a path longer than the buffer included); the window's title is still worth recording then.
    std::string image_path(DWORD process_id) {
        HANDLE process = m_calls.open_process(process_id);
        // INVALID_HANDLE_VALUE is also the pseudo-handle of this very process: never query through it.
        if (!process || process == INVALID_HANDLE_VALUE)
            return {};
        wchar_t buffer[kImagePathCapacity];
        DWORD size = kImagePathCapacity;
        const BOOL read = QueryFullProcessImageNameW(process, 0, buffer, &size);
        CloseHandle(process);
        if (!read)
            return {};
        return utf16_to_utf8(std::wstring_view(buffer, std::min(size, kImagePathCapacity)));
    }

    ForegroundCalls m_calls;
};

const InstallerRegistration kInstall([](shell::App& app) {
    app.manage<ForegroundProbeState>(ForegroundProbeState{make_foreground_probe()});
});

}  // namespace

std::shared_ptr<ForegroundProbe> make_foreground_probe(ForegroundCalls calls) {
    return std::make_shared<Win32ForegroundProbe>(calls);
}

}  // namespace platform::win32
