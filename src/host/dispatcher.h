#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace host {

using Json = core::json::Ordered;

// Reads a command's named arguments from its JSON object. Each read fails with the shell's
// argument error, which names the key and the command.
class Args {
public:
    Args(const Json& args, std::string_view command) : m_args(args), m_command(command) {}

    core::Result<std::string> text(std::string_view key) const;
    core::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    core::Result<bool> flag(std::string_view key) const;
    core::Result<std::optional<bool>> optional_flag(std::string_view key) const;
    // Any JSON value but null, passed on unchanged.
    core::Result<std::optional<Json>> optional_json(std::string_view key) const;

private:
    enum class Kind { Text, OptionalText, Flag, OptionalFlag, OptionalAny };
    core::Result<std::optional<Json>> read(std::string_view key, Kind kind) const;
    core::Error arg_error(std::string_view key, std::string_view complaint) const;
    const Json* member(std::string_view key) const;

    const Json& m_args;
    std::string_view m_command;
};

// What a command body gets: the application, the calling window and its arguments.
struct Call {
    shell::App& app;
    const std::string& window_label;
    Args args;
};

enum class Runs { Sync, Async };

using CommandBody = std::function<core::Result<Json>(Call&)>;

struct Command {
    Runs runs;
    CommandBody body;
};

// The fixed table of the program's commands, by exact name.
class CommandTable {
public:
    void add(std::string name, Runs runs, CommandBody body);
    const Command* find(std::string_view name) const;
    std::size_t size() const { return m_commands.size(); }

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// Answers false for a name that is not in the table; otherwise the call is answered exactly once (now
// for a synchronous command, from a task for an asynchronous one).
bool dispatch(const CommandTable& table, shell::App& app, shell::Invoke invoke);

// Shorthand for a body's "no result" answer.
inline core::Result<Json> null_answer() {
    return Json(nullptr);
}

}  // namespace host
