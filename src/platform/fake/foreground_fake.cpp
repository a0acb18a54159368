/*
 * A test probe whose answers the test sets; one mutex guards all state, so probes from other
 * threads see the latest setting, and counters record how often each probe ran.
 */
#include "platform/fake/foreground_fake.h"

namespace platform::fake {

std::optional<ForegroundWindow> FakeForegroundProbe::foreground() {
    std::lock_guard lock(m_mutex);
    // Counted before the failure check, so a throwing probe is counted too.
    ++m_probes;
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
    return m_window;
}

std::optional<BrowserPage> FakeForegroundProbe::browser_page(std::string_view) {
    std::lock_guard lock(m_mutex);
    ++m_page_probes;
    return m_page;
}

void FakeForegroundProbe::show(std::string app_name, std::string title, std::optional<std::string> exe_path) {
    std::lock_guard lock(m_mutex);
    // Without a path, show("term", ...) records /usr/bin/term.
    std::string path = exe_path ? *exe_path : "/usr/bin/" + app_name;
    m_window = ForegroundWindow{std::move(app_name), std::move(title), std::move(path)};
}

void FakeForegroundProbe::show_nothing() {
    std::lock_guard lock(m_mutex);
    m_window.reset();
}

void FakeForegroundProbe::fail_with(std::string text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

void FakeForegroundProbe::set_page(std::optional<BrowserPage> page) {
    std::lock_guard lock(m_mutex);
    m_page = std::move(page);
}

std::size_t FakeForegroundProbe::probes() const {
    std::lock_guard lock(m_mutex);
    return m_probes;
}

std::size_t FakeForegroundProbe::page_probes() const {
    std::lock_guard lock(m_mutex);
    return m_page_probes;
}

}  // namespace platform::fake
