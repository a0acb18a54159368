#include "shell/gtk/gtk_backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/gtk/gtk_app.h"
#include "shell/updater.h"

namespace shell {
namespace {

// The GPU's first render node, as the engine would find it.
std::string first_render_node() {
    std::error_code ec;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 && (found.empty() || entry.path().string() < found))
            found = entry.path().string();
    }
    return found;
}

// The views paint without compositing (see GtkShellWindow::load_page), so their frames can reach the
// window as shared-memory bitmaps. The engine's DMA-BUF path would open an EGL display in this
// process just to look up the GPU's render node, and on a machine without a GPU that display is the
// software rasteriser with its whole code generator: about 30 MB and 30 ms at start for nothing.
// Naming the node (any file where there is none; with this path off, nothing opens it) spares the
// look-up. Values already in the environment win.
void prefer_shared_memory_frames() {
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    std::string node = first_render_node();
    ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", node.empty() ? "/dev/null" : node.c_str(), 0);
}

// The pages are a few small screens whose scripts mostly wait: the script engine's interpreter runs
// them as fast as the pages need (start-up, typing and the running clock measured the same), while
// its optimising compilers and their code cache cost each page process about 10 MB. Without them
// that process also holds no memory that is both writable and executable. Values already in the
// environment win (the page processes inherit it).
void interpret_page_scripts() {
    ::setenv("JSC_useJIT", "0", 0);
}

class GtkBackend final : public Backend {
public:
    GtkBackend(int argc, char** argv, core::Clock* clock) : m_args(argv, argv + argc), m_clock(clock) {
        // Fixed now, before an update can replace the file.
        if (auto file = program_file())
            updater::remove_stale_update_files(*file);
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--automation") == 0)
                m_options.automation = true;
    }

    int run(AppConfig config, Handlers handlers) override {
        prefer_shared_memory_frames();
        interpret_page_scripts();
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fputs("cannot open the display; set DISPLAY, or run with --headless\n", stderr);
            return 1;
        }
        g_set_prgname(config.identifier.c_str());
        g_set_application_name(config.product_name.c_str());
        int code = 0;
        bool restart = false;
        {
            core::RealClock real_clock;
            core::Runtime runtime;
            gtk::GtkApp app(m_clock ? *m_clock : real_clock, runtime, std::move(config), m_options);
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
    core::Clock* m_clock;
    gtk::GtkOptions m_options;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv) {
    return std::make_unique<GtkBackend>(argc, argv, nullptr);
}

std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv, core::Clock& clock) {
    return std::make_unique<GtkBackend>(argc, argv, &clock);
}

}  // namespace shell
