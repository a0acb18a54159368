/*
 * Checks and reads command arguments, keeps commands by name and runs the call a name selects.
 * dispatch finds the command and runs its body at once or posts it to the runtime; run_body builds
 * the Call and turns the body's result, or a JSON, shutdown or standard exception it throws, into
 * one resolve or reject of the responder. Every typed Args accessor goes through read, which does
 * the shared presence and kind checks.
 */
#include "host/dispatcher.h"

#include <exception>

#include "core/log.h"

namespace host {
namespace {

std::string type_word(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + std::string(v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case Json::value_t::string:
            return "string " + core::json::dump(v);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

core::Error Args::arg_error(std::string_view key, std::string_view complaint) const {
    return core::fail("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
                      "`: " + std::string(complaint));
}

const Json* Args::member(std::string_view key) const {
    auto it = m_args.find(key);
    return it == m_args.end() ? nullptr : &*it;
}

// Reads one member: absent (or null, when optional) answers none; a value of another kind, or a call
// whose arguments are not a JSON object, answers the argument error.
core::Result<std::optional<Json>> Args::read(std::string_view key, Kind kind) const {
    if (!m_args.is_object())
        return arg_error(key, "command " + std::string(m_command) + " expected a value for key " +
                                  std::string(key) + " but the call did not carry a JSON object");
    const Json* v = member(key);
    bool optional = kind == Kind::OptionalText || kind == Kind::OptionalFlag || kind == Kind::OptionalAny;
    // For an optional kind a null counts as absent; for a required kind a null falls through and
    // fails the type check below, not the missing-key check.
    if (!v || (optional && v->is_null())) {
        if (optional)
            return std::optional<Json>();
        return arg_error(key,
                         "command " + std::string(m_command) + " missing required key " + std::string(key));
    }
    bool text = kind == Kind::Text || kind == Kind::OptionalText;
    bool flag = kind == Kind::Flag || kind == Kind::OptionalFlag;
    if (text && !v->is_string())
        return arg_error(key, "invalid type: " + type_word(*v) + ", expected a string");
    if (flag && !v->is_boolean())
        return arg_error(key, "invalid type: " + type_word(*v) + ", expected a boolean");
    // OptionalAny skips both checks, so any non-null value passes.
    return std::optional<Json>(*v);
}

core::Result<std::string> Args::text(std::string_view key) const {
    auto v = read(key, Kind::Text);
    if (!v)
        return std::move(v).take_error();
    // The required kinds never answer none, so the optional is opened without a check.
    return (*v)->get<std::string>();
}

core::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    auto v = read(key, Kind::OptionalText);
    if (!v)
        return std::move(v).take_error();
    return *v ? std::optional<std::string>((*v)->get<std::string>()) : std::nullopt;
}

core::Result<bool> Args::flag(std::string_view key) const {
    auto v = read(key, Kind::Flag);
    if (!v)
        return std::move(v).take_error();
    return (*v)->get<bool>();
}

core::Result<std::optional<bool>> Args::optional_flag(std::string_view key) const {
    auto v = read(key, Kind::OptionalFlag);
    if (!v)
        return std::move(v).take_error();
    return *v ? std::optional<bool>((*v)->get<bool>()) : std::nullopt;
}

core::Result<std::optional<Json>> Args::optional_json(std::string_view key) const {
    return read(key, Kind::OptionalAny);
}

void CommandTable::add(std::string name, Runs runs, CommandBody body) {
    // Adding a name again replaces the earlier command.
    m_commands.insert_or_assign(std::move(name), Command{runs, std::move(body)});
}

const Command* CommandTable::find(std::string_view name) const {
    // The transparent comparator lets a string_view be looked up without building a string.
    auto it = m_commands.find(name);
    return it == m_commands.end() ? nullptr : &it->second;
}

namespace {

void run_body(const Command& command, shell::App& app, const shell::Invoke& invoke) {
    // Args keeps a reference into invoke.args, so the Invoke must outlive the call; the async path
    // keeps it alive inside the posted task.
    Call call{app, invoke.window_label, Args(invoke.args, invoke.name)};
    try {
        core::Result<Json> result = command.body(call);
        if (result.ok())
            invoke.responder.resolve(std::move(result).value());
        else
            invoke.responder.reject(result.error());
    } catch (const shell::Json::exception& e) {
        invoke.responder.reject(std::string("the answer could not be written as JSON: ") + e.what());
    } catch (const core::TaskCancelled&) {
        invoke.responder.reject("The program is shutting down.");
    } catch (const std::exception& e) {
        // Only this last kind is logged; JSON and shutdown failures are answered without a log
        // line.
        core::log::get("app_lib::commands")->error("command {} failed: {}", invoke.name, e.what());
        invoke.responder.reject(std::string("command ") + invoke.name + " failed: " + e.what());
    }
}

}  // namespace

bool dispatch(const CommandTable& table, shell::App& app, shell::Invoke invoke) {
    const Command* command = table.find(invoke.name);
    if (!command)
        return false;
    if (command->runs == Runs::Sync) {
        run_body(*command, app, invoke);
    } else {
        // The task holds a pointer into the table's map and a reference to app, so both must
        // outlive it; the Invoke itself moves into the task.
        app.runtime().post([command, &app, invoke = std::move(invoke)] { run_body(*command, app, invoke); });
    }
    // True means the call was taken on, not that it has been answered yet.
    return true;
}

}  // namespace host
