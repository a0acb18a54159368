#include "shell/app.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace shell {

void fatal(std::string_view message) {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace shell
