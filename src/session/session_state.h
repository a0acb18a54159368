#pragma once
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/guarded.h"

namespace session {

// The timer session this desktop tracks.
struct TrackedSession {
    std::string workspace_id;
    std::optional<std::string> session_id;
    core::WallTime started_at;
    core::WallTime tracked_since;
};

// The one record of the tracked session, behind its lock.
struct SessionState {
    core::Guarded<std::optional<TrackedSession>> session;
};

}  // namespace session
