// trellion-devservice [--port 47615] [--host 127.0.0.1] [--threads 4] [--package-dir DIR]
//                     [--allow-origin ORIGIN]...
// Serves the local stand-in for the Trellion service until interrupted.

#include <devservice/server.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Prints the usage text to standard error and returns 2, the exit status for bad arguments.
int usage() {
    std::cerr
        << "usage: trellion-devservice [--port N] [--host 127.0.0.1] [--threads N] [--package-dir DIR]\n"
           "                           [--allow-origin ORIGIN]...\n"
           "  --package-dir   the folder whose files the control interface may offer as the release package\n"
           "  --allow-origin  a web page origin that may read the service's answers besides the program's\n"
           "                  own pages (app://localhost); may be given more than once\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    devservice::Options options;
    options.port = devservice::kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help is checked before the value check, so a lone trailing --help still works; `usage(),
        // 0` prints the text yet exits with 0.
        if (arg == "--help" || arg == "-h")
            return usage(), 0;
        // Every other option needs a value after it, so an option in last place without one is a
        // usage error.
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            // strtol gives 0 for text that is not a number, so such a port passes the range check
            // as 0; start then reads the real port back from the bound socket.
            const long port = std::strtol(value.c_str(), nullptr, 10);
            if (port < 0 || port > 65535)
                return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--threads") {
            // atoi gives 0 for text that is not a number, and anything below 1 becomes 1:
            // `--threads 0` or `--threads x` runs one thread.
            options.threads = std::max(1, std::atoi(value.c_str()));
        } else if (arg == "--package-dir") {
            std::error_code ec;
            if (!std::filesystem::is_directory(value, ec)) {
                std::cerr << "trellion-devservice: --package-dir " << value << " is not a folder\n";
                return 2;
            }
            options.package_dir = value;
        } else if (arg == "--allow-origin") {
            options.allowed_origins.push_back(value);
        } else {
            return usage();
        }
    }

    // Block the stop signals before the server's threads start, so that only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Building the server only registers routes; start binds, and its failures (a host that is not
    // loopback, a port in use) exit with 1.
    devservice::Server server(options);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << "trellion-devservice: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Trellion dev service on " << server.base_url() << " (API " << server.api_base() << ")"
              << std::endl;

    int received = 0;
    // The server threads inherited the blocked mask, so SIGINT or SIGTERM is taken here rather
    // than ending the process, and stop then joins those threads.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
