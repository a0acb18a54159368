#include "platform/windows/win32_input_idle.h"

#include "platform/registry.h"

#include <windows.h>

namespace platform::win32 {
namespace {

class Win32InputIdle final : public InputIdle {
public:
    core::Result<std::uint64_t> idle_milliseconds() override {
        LASTINPUTINFO info{};
        info.cbSize = sizeof info;
        if (!GetLastInputInfo(&info))
            return core::fail("GetLastInputInfo failed");
        return std::uint64_t{idle_milliseconds_between(GetTickCount(), info.dwTime)};
    }
};

const InstallerRegistration kInstall([](shell::App& app) {
    app.manage<InputIdleState>(InputIdleState{make_input_idle()});
});

}  // namespace

std::shared_ptr<InputIdle> make_input_idle() {
    return std::make_shared<Win32InputIdle>();
}

}  // namespace platform::win32
