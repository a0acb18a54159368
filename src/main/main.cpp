/*
 * Chooses a backend from the arguments, then runs the app on it.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    auto backend = shell::make_backend(argc, argv);
    return app::run(*backend);
}
