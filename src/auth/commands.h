#pragma once

namespace host {
class CommandTable;
}

namespace auth {

// api_request, forget_session, auth_browser_start, auth_browser_cancel, auth_session, auth_sign_out.
void register_commands(host::CommandTable& table);

}  // namespace auth
