#pragma once
#include <memory>

#include "platform/foreground.h"

namespace platform::win32 {

// The two calls of the probe that a test cannot arrange for real: which window is in front
// (GetForegroundWindow, answering an HWND) and opening its owner for a limited query (OpenProcess,
// answering a HANDLE). Empty members are the system's own.
struct ForegroundCalls {
    void* (*foreground_window)() = nullptr;
    void* (*open_process)(unsigned long process_id) = nullptr;
};

// The foreground probe on the Windows desktop: the window in front, its title and the image path of
// the process that owns it.
std::shared_ptr<ForegroundProbe> make_foreground_probe(ForegroundCalls calls = {});

}  // namespace platform::win32
