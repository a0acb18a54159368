#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"

namespace shell {

using Json = core::json::Ordered;

// One answer to a command call: a JSON value, or an error text.
struct Answer {
    bool ok = true;
    Json value;         // when ok
    std::string error;  // when not ok

    static Answer success(Json v) { return {true, std::move(v), {}}; }
    static Answer failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// A one-shot responder: the first answer is delivered, later ones are dropped. A responder that is
// dropped without answering answers with a failure, so a caller never waits forever.
class Responder {
public:
    using Deliver = std::function<void(Answer)>;
    explicit Responder(Deliver deliver);
    Responder(const Responder&) = default;
    Responder& operator=(const Responder&) = default;

    void resolve(Json value) const { respond(Answer::success(std::move(value))); }
    void reject(std::string error) const { respond(Answer::failure(std::move(error))); }
    void respond(Answer answer) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A command call from a window's page.
struct Invoke {
    std::string name;
    Json args;  // the arguments object (anything else is treated as raw bytes)
    std::string window_label;
    Responder responder;
};

}  // namespace shell
