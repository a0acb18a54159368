#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_pages.h"

namespace platform::fake {

// Writes down every page it is asked to open.
class RecordingSettingsPages final : public SettingsPages {
public:
    void open(std::string_view page) override {
        std::lock_guard lock(m_mutex);
        m_opened.emplace_back(page);
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

}  // namespace platform::fake
