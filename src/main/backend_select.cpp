#include "shell/backend.h"

namespace shell {

std::unique_ptr<Backend> make_backend(int, char**) { return make_headless_backend(); }

}  // namespace shell
