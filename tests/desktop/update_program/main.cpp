// The program as shipped, with two test settings: the release feed and service of the test's own dev
// service (from TRELLION_TEST_SERVICE, so a private port serves it), and, for the build that plays the
// next release, a newer version.
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "host/config.h"
#include "shell/backend.h"

namespace {

class TestBackend final : public shell::Backend {
public:
    explicit TestBackend(std::unique_ptr<shell::Backend> inner) : m_inner(std::move(inner)) {}

    int run(shell::AppConfig config, shell::Handlers handlers) override {
#ifdef TRELLION_TEST_VERSION
        config.version = TRELLION_TEST_VERSION;
#endif
        if (const char* origin = std::getenv("TRELLION_TEST_SERVICE")) {
            std::string o = origin;
            host::Endpoints endpoints{"dev", o + "/api", o, "ws" + o.substr(o.find(':')),
                                      o + "/releases/brannovale-app"};
            host::patch_updater_endpoints(config, endpoints);
            handlers.setup = [setup = std::move(handlers.setup), endpoints](shell::App& app) {
                app.manage<host::Endpoints>(endpoints);
                return setup(app);
            };
        }
        return m_inner->run(std::move(config), std::move(handlers));
    }

private:
    std::unique_ptr<shell::Backend> m_inner;
};

}  // namespace

int main(int argc, char** argv) {
    TestBackend backend(shell::make_backend(argc, argv));
    return app::run(backend);
}
