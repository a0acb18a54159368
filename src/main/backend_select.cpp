#include <cstring>

#include "shell/backend.h"
#ifdef TRELLION_HAS_GTK
#include "shell/gtk/gtk_backend.h"
#endif

namespace shell {

// The desktop shell, unless `--headless` asks for the in-memory one (CI smoke runs, no display).
std::unique_ptr<Backend> make_backend(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return make_headless_backend();
#ifdef TRELLION_HAS_GTK
    return make_gtk_backend(argc, argv);
#else
    return make_headless_backend();
#endif
}

}  // namespace shell
