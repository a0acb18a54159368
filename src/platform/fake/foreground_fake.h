#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foreground.h"

namespace platform::fake {

// A foreground window the test sets; every probe answers what was set last.
class FakeForegroundProbe final : public ForegroundProbe {
public:
    std::optional<ForegroundWindow> foreground() override;
    std::optional<BrowserPage> browser_page(std::string_view app_name) override;

    // A window of that app and title; the path is made up from the app name unless given.
    void show(std::string app_name, std::string title, std::optional<std::string> exe_path = std::nullopt);
    void show_nothing();
    // The next probes throw with this text (empty: answer normally again).
    void fail_with(std::string text);
    // Every browser gets this page (none: no page).
    void set_page(std::optional<BrowserPage> page);

    std::size_t probes() const;
    std::size_t page_probes() const;

private:
    mutable std::mutex m_mutex;
    std::optional<ForegroundWindow> m_window;
    std::optional<BrowserPage> m_page;
    std::string m_failure;
    std::size_t m_probes = 0;
    std::size_t m_page_probes = 0;
};

}  // namespace platform::fake
