#include "shell/gtk/gtk_backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/gtk/gtk_app.h"

namespace shell {
namespace {

class GtkBackend final : public Backend {
public:
    GtkBackend(int argc, char** argv) : m_args(argv, argv + argc) {
        // Fixed now, before an update can replace the file.
        (void)program_file();
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--automation") == 0)
                m_options.automation = true;
    }

    int run(AppConfig config, Handlers handlers) override {
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fputs("cannot open the display; set DISPLAY, or run with --headless\n", stderr);
            return 1;
        }
        g_set_prgname(config.identifier.c_str());
        g_set_application_name(config.product_name.c_str());
        int code = 0;
        bool restart = false;
        {
            core::RealClock clock;
            core::Runtime runtime;
            gtk::GtkApp app(clock, runtime, std::move(config), m_options);
            code = app.run(std::move(handlers));
            restart = app.restart_requested();
        }
        if (restart) {
            // The installed file, not this process's image: after an update they differ.
            auto file = program_file();
            std::vector<char*> argv(m_args.begin(), m_args.end());
            argv.push_back(nullptr);
            execv(file ? file->c_str() : "/proc/self/exe", argv.data());
            std::perror("restart failed");
        }
        return code;
    }

private:
    std::vector<char*> m_args;
    gtk::GtkOptions m_options;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv) { return std::make_unique<GtkBackend>(argc, argv); }

}  // namespace shell
