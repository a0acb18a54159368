#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "shell/types.h"

namespace shell {

// A window hosting a web view. Handles stay valid after the window is gone; operations on a
// destroyed window fail. Calls from any thread are carried out on the UI thread.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual core::Result<void> show() = 0;
    virtual core::Result<void> hide() = 0;
    virtual core::Result<void> set_focus() = 0;
    virtual core::Result<void> unminimize() = 0;
    virtual core::Result<void> close() = 0;  // like the close button
    virtual core::Result<void> destroy() = 0;

    virtual core::Result<bool> is_visible() = 0;
    virtual core::Result<bool> is_minimized() = 0;
    virtual core::Result<bool> is_focused() = 0;

    // Logical pixels.
    virtual core::Result<void> set_size(Size logical) = 0;
    virtual core::Result<void> set_position(Position logical) = 0;
    // Physical pixels.
    virtual core::Result<Size> inner_size() = 0;
    virtual core::Result<Size> outer_size() = 0;
    virtual core::Result<Position> outer_position() = 0;
    virtual core::Result<double> scale_factor() = 0;
    virtual core::Result<std::optional<Monitor>> current_monitor() = 0;

    virtual core::Result<void> set_maximizable(bool maximizable) = 0;
    virtual core::Result<void> set_icon(std::span<const std::uint8_t> png) = 0;
    virtual core::Result<void> request_user_attention() = 0;

    // Delivers an event to this window's page.
    virtual core::Result<void> emit(std::string_view event, const core::json::Ordered& payload) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace shell
