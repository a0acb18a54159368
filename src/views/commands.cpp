#include "views/commands.h"

#include "views/changelog_fetch.h"
#include "views/changelog_window.h"

namespace views {

void register_commands(host::CommandTable& table) {
    table.add("open_changelog", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        if (auto opened = open_changelog_window(call.app); !opened)
            return std::move(opened).take_error();
        return host::null_answer();
    });
    table.add("fetch_changelog", host::Runs::Async, [](host::Call& call) -> core::Result<host::Json> {
        auto text = fetch_changelog(call.app.state<host::Endpoints>());
        if (!text)
            return std::move(text).take_error();
        return host::Json(std::move(*text));
    });
}

}  // namespace views
