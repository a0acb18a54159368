#include "session/consent.h"

namespace session {

void set_recording_allowed(bool allowed) {
    (void)RECORDING_ALLOWED.exchange(allowed);
}

void clear_recording_consent() {
    RECORDING_ALLOWED.store(false);
}

}  // namespace session
