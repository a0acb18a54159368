/*
 * Copies of a Responder share one State. Its mutex-guarded flag lets only the first answer
 * through, and its destructor sends a failure when the last copy goes unanswered.
 */
#include "shell/invoke.h"

#include <mutex>

namespace shell {

struct Responder::State {
    std::mutex mutex;
    Deliver deliver;
    bool answered = false;

    ~State() {
        if (!answered && deliver)
            deliver(Answer::failure("The command ended without an answer."));
    }
};

Responder::Responder(Deliver deliver) : m_state(std::make_shared<State>()) { m_state->deliver = std::move(deliver); }

void Responder::respond(Answer answer) const {
    Deliver deliver;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->answered)
            return;
        m_state->answered = true;
        deliver = m_state->deliver;
    }
    // This is called outside the lock, so a callback that answers again just finds answered
    // already set.
    if (deliver)
        deliver(std::move(answer));
}

bool Responder::answered() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

}  // namespace shell
