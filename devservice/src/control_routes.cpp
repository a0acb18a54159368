// The control interface over HTTP, for tests that run outside this process. Every route maps onto
// the typed control methods of Server.

#include "routes.h"
#include "timefmt.h"

#include <devservice/server.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace devservice {
namespace {

using json = nlohmann::json;
using Params = Router::Params;

// Every validation failure on the control routes answers with status 400 and the same error code,
// BAD_CONTROL_REQUEST, carrying its own message.
Response bad_request(std::string message) {
    return error_response(400, std::move(message), "BAD_CONTROL_REQUEST");
}

// Returns the value under key only when it is present and is a JSON string. A missing key, a null
// or a value of another type gives the fallback, so {"userId": 7} yields the fallback, not "7".
std::string text_or(const json& body, const char* key, std::string fallback = {}) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// Headers become one JSON object keyed by name. If a name occurs more than once, the last
// assignment wins. The time is written as RFC 3339 text.
json recorded_json(const RecordedRequest& r) {
    json headers = json::object();
    for (const auto& [name, value] : r.headers)
        headers[name] = value;
    return {{"seq", r.seq},       {"method", r.method}, {"target", r.target}, {"path", r.path},
            {"headers", headers}, {"body", r.body},     {"at", rfc3339(r.at)}};
}

json timer_list(const std::vector<TimerSession>& sessions) {
    json out = json::array();
    for (const auto& s : sessions)
        out.push_back(timer_json(s));
    return out;
}

// Builds a Fault field by field and stops at the first invalid field, setting problem and
// returning nullopt. Fields left out keep the Fault defaults, and method may stay empty.
std::optional<Fault> parse_fault(const json& body, std::string& problem) {
    Fault fault;
    fault.method = text_or(body, "method");
    fault.path = text_or(body, "path");
    if (fault.path.empty() || fault.path.front() != '/') {
        problem = "path must be a request path such as /api/workspaces/*/time/timer/current.";
        return std::nullopt;
    }
    // An absent or null status keeps the default. Otherwise it must be an unsigned integer from
    // 100 to 999: 503 passes, while 42, -1 and 500.5 are rejected.
    if (const auto it = body.find("status"); it != body.end() && !it->is_null()) {
        if (!it->is_number_unsigned() || it->get<unsigned>() < 100 || it->get<unsigned>() > 999) {
            problem = "status must be an HTTP status.";
            return std::nullopt;
        }
        fault.status = it->get<unsigned>();
    }
    // A non-string body is stored as its serialized JSON, so {"body": {"a":1}} sends the text
    // {"a":1}.
    if (const auto it = body.find("body"); it != body.end() && !it->is_null())
        fault.body = it->is_string() ? it->get<std::string>() : it->dump();
    // Passing the current content_type as fallback keeps the Fault default when contentType is
    // absent or not a string.
    fault.content_type = text_or(body, "contentType", fault.content_type);
    // A delayMs that is negative, fractional or not a number is ignored rather than rejected.
    if (const auto it = body.find("delayMs"); it != body.end() && it->is_number_unsigned())
        fault.delay = std::chrono::milliseconds(it->get<std::uint64_t>());
    // An absent or non-string stall counts as "none", so only an unknown string is an error.
    const std::string stall = text_or(body, "stall", "none");
    if (stall == "before-head") {
        fault.stall = Stall::BeforeHead;
    } else if (stall == "after-head") {
        fault.stall = Stall::AfterHead;
    } else if (stall != "none") {
        problem = "stall must be \"before-head\", \"after-head\" or \"none\".";
        return std::nullopt;
    }
    fault.reset = body.value("reset", false);
    // Only integer values are checked: 0 or -2 is rejected, and a non-integer such as "3" is
    // ignored, keeping the default.
    if (const auto it = body.find("times"); it != body.end() && it->is_number_integer()) {
        if (it->get<int>() < 1) {
            problem = "times must be 1 or more.";
            return std::nullopt;
        }
        fault.times = it->get<int>();
    }
    return fault;
}

// The file `name` names inside `dir` (relative to it, or absolute), with links followed; a name that
// leads outside the folder, or to no regular file, gets the problem instead.
std::optional<std::filesystem::path> package_file(const std::filesystem::path& dir, const std::string& name,
                                                  std::string& problem) {
    namespace fs = std::filesystem;
    // An empty dir means no package folder was configured, so every packageFile request fails
    // here.
    if (dir.empty()) {
        problem = "This dev service offers no package files: start it with --package-dir.";
        return std::nullopt;
    }
    std::error_code ec;
    // canonical needs the path to exist and resolves links and "..". Any failure sets ec and sends
    // control to the error branch below.
    const fs::path root = fs::canonical(dir, ec);
    // When root could not be resolved, file stays empty and ec stays set. Since operator/ with an
    // absolute name yields that name, absolute names are resolved as given.
    const fs::path file = ec ? fs::path() : fs::canonical(root / name, ec);
    // Compares whole path components, not characters. With root /srv/pkg, the file /srv/pkg/a.bin
    // passes, but /srv/pkgs/a.bin stops at "pkgs" and leaves in_root short of root.end().
    const auto [in_root, in_file] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // is_regular_file also rejects directories, including the folder itself, e.g. a name of ".".
    if (ec || in_root != root.end() || !fs::is_regular_file(file, ec)) {
        problem = "The package file " + name + " is not a file in the package folder.";
        return std::nullopt;
    }
    return file;
}

}  // namespace

// Every route is registered under /__control. Handlers hold a raw pointer to server, so the Server
// must outlive any use of the router's handlers.
void add_control_routes(Router& router, Server& server, std::filesystem::path package_dir) {
    Server* s = &server;
    // router is captured by reference but used only while registering, inside this call.
    const auto route = [&router](const char* method, const std::string& path, Router::Handler handler) {
        router.add(method, "/__control" + path, std::move(handler));
    };

    route("GET", "/health", [s](const Request&, const Params&) {
        return data_response({{"ok", true}, {"port", s->port()}, {"apiBase", s->api_base()}});
    });
    route("POST", "/reset", [s](const Request&, const Params&) {
        s->reset();
        return data_response({{"reset", true}});
    });
    route("GET", "/state", [s](const Request&, const Params&) { return data_response(s->state_json()); });
    // A missing or null "now" clears the clock override. A string that parses as RFC 3339 sets it,
    // and anything else, including a number, is a 400. The reply reports whatever s->now() gives
    // afterwards.
    route("PUT", "/clock", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send {\"now\": an RFC 3339 time or null}.");
        const auto now = body->find("now");
        if (now == body->end() || now->is_null()) {
            s->set_now(std::nullopt);
        } else if (const auto at = now->is_string() ? parse_rfc3339(now->get<std::string>()) : std::nullopt) {
            s->set_now(*at);
        } else {
            return bad_request("now must be an RFC 3339 time or null.");
        }
        return data_response({{"now", rfc3339(s->now())}});
    });

    route("POST", "/faults", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send a fault as a JSON object.");
        std::string problem;
        auto fault = parse_fault(*body, problem);
        if (!fault)
            return bad_request(problem);
        // Answers 201 with the id add_fault assigns. That id is what DELETE /faults/{id} takes.
        return data_response({{"id", s->add_fault(std::move(*fault))}}, 201);
    });
    route("DELETE", "/faults", [s](const Request&, const Params&) {
        s->clear_faults();
        return data_response({{"cleared", true}});
    });
    route("DELETE", "/faults/{}", [s](const Request&, const Params& p) {
        // strtoull parses leading digits only: "12abc" removes 12, and a non-numeric id becomes 0.
        // The reply says removed whether or not such a fault existed.
        s->remove_fault(std::strtoull(p.at(0).c_str(), nullptr, 10));
        return data_response({{"removed", true}});
    });

    route("GET", "/requests", [s](const Request& r, const Params&) {
        json list = json::array();
        for (const auto& recorded :
             s->requests(r.query_value("method").value_or(""), r.query_value("path").value_or("/**")))
            list.push_back(recorded_json(recorded));
        return data_response(list);
    });
    route("DELETE", "/requests", [s](const Request&, const Params&) {
        s->clear_requests();
        return data_response({{"cleared", true}});
    });

    route("POST", "/tokens", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send {\"userId\": ...} or {}.");
        try {
            // userId falls back to kDefaultUserId when absent or not a string. issue_token reports
            // a bad user with invalid_argument, which becomes a 400.
            const IssuedToken issued = s->issue_token(text_or(*body, "userId", std::string(kDefaultUserId)));
            return data_response({{"token", issued.token}, {"user", issued.user}}, 201);
        } catch (const std::invalid_argument& e) {
            return bad_request(e.what());
        }
    });
    route("DELETE", "/tokens/{}", [s](const Request&, const Params& p) {
        // The reply reports revoked for any token value, since revoke_token's outcome is not
        // checked.
        s->revoke_token(p.at(0));
        return data_response({{"revoked", true}});
    });

    route("GET", "/timers", [s](const Request& r, const Params&) {
        // Only the presence of "all" matters: "?all=false" or an empty "?all" still lists every
        // session instead of only running timers.
        return data_response(timer_list(r.query_value("all") ? s->timer_sessions() : s->running_timers()));
    });
    route("POST", "/timers/start", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send the timer to start as a JSON object.");
        StartTimer start;
        // Absent fields become empty strings, and Server::start_timer decides whether they are
        // acceptable.
        start.workspace_id = text_or(*body, "workspaceId");
        start.project_code = text_or(*body, "projectCode");
        start.task_code = text_or(*body, "taskCode");
        // section_id stays unset unless a non-empty string is given.
        if (const auto section = text_or(*body, "sectionId"); !section.empty())
            start.section_id = section;
        start.user_id = text_or(*body, "userId");
        start.source = text_or(*body, "source", "web");
        // An absent or empty startedAt leaves started_at unset. A present value that fails to
        // parse is a 400 before any timer starts.
        if (const auto started = text_or(*body, "startedAt"); !started.empty()) {
            start.started_at = parse_rfc3339(started);
            if (!start.started_at)
                return bad_request("startedAt must be an RFC 3339 time.");
        }
        try {
            // start_timer signals invalid input with invalid_argument, which is turned into a 400.
            // A success answers 201 with the new timer.
            return data_response(timer_json(s->start_timer(start)), 201);
        } catch (const std::invalid_argument& e) {
            return bad_request(e.what());
        }
    });
    route("POST", "/timers/stop", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send {\"workspaceId\", \"userId\", \"endReason\"}.");
        // userId defaults to kDefaultUserId and endReason to "remote". An empty result means
        // nothing was running for that workspace and user, hence the 404.
        const auto stopped = s->stop_timer(text_or(*body, "workspaceId"),
                                           text_or(*body, "userId", std::string(kDefaultUserId)),
                                           text_or(*body, "endReason", "remote"));
        if (!stopped)
            return error_response(404, "No timer is running.", "NO_RUNNING_TIMER");
        return data_response(timer_json(*stopped));
    });

    route("GET", "/entries", [s](const Request& r, const Params&) {
        json list = json::array();
        // Without a sessionId query value, an empty id is passed to Server::entries.
        for (const auto& e : s->entries(r.query_value("sessionId").value_or("")))
            list.push_back(entry_json(e));
        return data_response(list);
    });
    route("GET", "/presence",
          [s](const Request&, const Params&) { return data_response(s->state_json()["presence"]); });
    route("GET", "/moods",
          [s](const Request&, const Params&) { return data_response(s->state_json()["moods"]); });
    route("PUT", "/availability/{}", [s](const Request& r, const Params& p) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send the availability as a JSON object.");
        try {
            // The path id and the whole body go to set_availability. The reply echoes the request
            // body, not what the server stored.
            s->set_availability(p.at(0), *body);
        } catch (const std::invalid_argument& e) {
            return bad_request(e.what());
        }
        return data_response(*body);
    });

    route("POST", "/live", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        // message must be present and a JSON object. workspaceId and userId are optional and
        // become empty strings in the target when left out.
        if (!body || !body->contains("message") || !(*body)["message"].is_object())
            return bad_request("Send {\"message\": {...}, \"workspaceId\"?, \"userId\"?}.");
        const LiveTarget target{text_or(*body, "workspaceId"), text_or(*body, "userId")};
        return data_response({{"delivered", s->push_live((*body)["message"], target)}});
    });
    route("POST", "/live/drop", [s](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send {\"workspaceId\"?, \"userId\"?}.");
        // The reply carries whatever count or flag drop_live returns for the target.
        return data_response(
            {{"dropped", s->drop_live({text_or(*body, "workspaceId"), text_or(*body, "userId")})}});
    });
    route("GET", "/live",
          [s](const Request&, const Params&) { return data_response(s->state_json()["liveClients"]); });

    route("GET", "/release", [s](const Request&, const Params&) {
        const Release release = s->release();
        // publicKey is included so a client can verify the release signature against the feed key.
        return data_response({{"version", release.version},
                              {"notes", release.notes},
                              {"pubDate", release.pub_date},
                              {"corruptSignature", release.corrupt_signature},
                              {"tamperedPackage", release.tampered_package},
                              {"foreignSigner", release.foreign_signer},
                              {"platforms", release.platforms},
                              {"publicKey", s->updater_public_key()}});
    });
    route("PUT", "/release", [s, package_dir](const Request& r, const Params&) {
        const auto body = body_object(r);
        if (!body)
            return bad_request("Send the release as a JSON object.");
        // Starting from the current release keeps the text fields the body omits. The three flags
        // below instead fall back to false whenever they are absent.
        Release release = s->release();
        release.version = text_or(*body, "version", release.version);
        release.notes = text_or(*body, "notes", release.notes);
        release.pub_date = text_or(*body, "pubDate", release.pub_date);
        release.package = text_or(*body, "package", release.package);
        // A real program to offer as the package, from the folder the service was given at start.
        if (const std::string name = text_or(*body, "packageFile"); !name.empty()) {
            std::string problem;
            const auto file = package_file(package_dir, name, problem);
            if (!file)
                return bad_request(problem);
            std::ifstream in(*file, std::ios::binary);
            if (!in)
                return bad_request("Cannot read the package file " + name + ".");
            // Reads the whole file through istreambuf_iterator, so binary content is copied byte
            // for byte.
            release.package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        release.corrupt_signature = body->value("corruptSignature", false);
        release.tampered_package = body->value("tamperedPackage", false);
        release.foreign_signer = body->value("foreignSigner", false);
        if (body->contains("platforms")) {
            const auto& list = (*body)["platforms"];
            // Each element must be a string. An empty array is accepted and clears the platforms,
            // while an absent key keeps the current list.
            if (!list.is_array() ||
                !std::all_of(list.begin(), list.end(), [](const json& p) { return p.is_string(); }))
                return bad_request("\"platforms\" is a list of platform names.");
            release.platforms = list.get<std::vector<std::string>>();
        }
        // Reached only after every check has passed, so a request that got a 400 leaves the stored
        // release unchanged.
        s->set_release(release);
        return data_response({{"version", release.version}, {"corruptSignature", release.corrupt_signature}});
    });
}

}  // namespace devservice
