#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "auth/token.h"
#include "core/json.h"
#include "shell/app.h"

// Stopping the running timer of a workspace on the service (idle stop and quit).
namespace timer {

// What a stop answer's `data` says.
struct DataId {
    enum class Kind { NoUsableData, DataNull, Id };
    Kind kind = Kind::NoUsableData;
    std::string id;  // for Id
    bool operator==(const DataId&) const = default;
};
DataId response_data_id(const core::json::Json& body);

// None: no token, no answer, a status outside 2xx, or no usable data. Otherwise the data's id, or
// DataNull when the service answered with a null `data`.
using StopAnswer = std::optional<DataId>;

StopAnswer stop_timer_on_server(shell::App& app, const auth::AuthToken& token,
                                const std::string& workspace_id, const std::string& reason,
                                std::uint64_t idle_seconds);

}  // namespace timer
