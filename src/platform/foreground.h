#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace platform {

// The window in front and the program that owns it.
struct ForegroundWindow {
    std::string app_name;  // the executable's file name, see app_name_from_exe_path
    std::string title;     // may be empty
    std::string exe_path;  // empty when the owner's image cannot be read
};

// What a browser shows in its front tab, where the platform can tell.
struct BrowserPage {
    std::string url;
    std::string title;
};

// Reads the foreground window. Calls block briefly; they may run on any thread, one at a time per
// probe.
class ForegroundProbe {
public:
    virtual ~ForegroundProbe() = default;
    // None when no window is in front or its owner cannot be told.
    virtual std::optional<ForegroundWindow> foreground() = 0;
    // No platform of ours can read a browser's tab yet.
    virtual std::optional<BrowserPage> browser_page(std::string_view /*app_name*/) { return std::nullopt; }
};

// The managed state through which the program reaches the probe.
struct ForegroundProbeState {
    std::shared_ptr<ForegroundProbe> probe;
};

// Where the desktop cannot be read (no display): nothing is ever in front.
class UnavailableForegroundProbe final : public ForegroundProbe {
public:
    std::optional<ForegroundWindow> foreground() override { return std::nullopt; }
};

// The executable's file name with a trailing ".exe" removed in any letter case, so the same program
// classifies alike whatever case its image name has.
inline std::string app_name_from_exe_path(std::string_view exe_path) {
    std::size_t slash = exe_path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
    constexpr std::string_view kExe = ".exe";
    if (name.size() >= kExe.size() && core::ascii_iequals(name.substr(name.size() - kExe.size()), kExe))
        name.remove_suffix(kExe.size());
    return std::string(name);
}

}  // namespace platform
