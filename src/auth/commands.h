#pragma once

namespace app {
class CommandTable;
}

namespace auth {

// api_request, forget_session, auth_browser_start, auth_browser_cancel, auth_session, auth_sign_out.
void register_commands(app::CommandTable& table);

}  // namespace auth
