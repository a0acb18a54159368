#pragma once
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

// The system settings page for a kind of media permission: "microphone", "camera" or "notifications";
// none for anything else (the kind is matched exactly).
inline std::optional<std::string_view> media_settings_page(std::string_view kind) {
    if (kind == "microphone")
        return "ms-settings:privacy-microphone";
    if (kind == "camera")
        return "ms-settings:privacy-webcam";
    if (kind == "notifications")
        return "ms-settings:notifications";
    return std::nullopt;
}

// Opens a system settings page without waiting for it.
class SettingsPages {
public:
    virtual ~SettingsPages() = default;
    virtual void open(std::string_view page) = 0;
};

// The managed state through which the program reaches the opener.
struct SettingsPagesState {
    std::shared_ptr<SettingsPages> pages;
};

// Where the system has no such pages (Linux): nothing opens.
class NoSettingsPages final : public SettingsPages {
public:
    void open(std::string_view /*page*/) override {}
};

}  // namespace platform
