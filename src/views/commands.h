#pragma once
#include "host/dispatcher.h"

namespace views {

// open_changelog and fetch_changelog.
void register_commands(host::CommandTable& table);

}  // namespace views
