// Key names from the web interface and the files they name; file contents written and read back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "fuzz_check.h"
#include "host/config.h"
#include "host/kv_files.h"
#include "shell/headless/headless_app.h"

namespace {

namespace fs = std::filesystem;

// One app for the whole run, its data folder in a private temporary folder (in memory when the
// system has one, so the writes stay cheap).
struct World {
    World() {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "trellion-fuzz-kv-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        data_dir = root / "data";
        fs::create_directories(data_dir);
        shell::headless::HeadlessOptions options;
        options.data_dir = data_dir;
        app = std::make_unique<shell::headless::HeadlessApp>(
            clock, runtime, host::build_config(host::Endpoints::compiled()), std::move(options));
    }
    ~World() {
        app.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    core::FakeClock clock;
    core::Runtime runtime{1};
    fs::path root;
    fs::path data_dir;
    std::unique_ptr<shell::headless::HeadlessApp> app;
};

World& world() {
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A key names one file right in the data folder, and nothing else.
    const auto path = host::kv::kv_path(*w.app, text);
    FUZZ_CHECK(path.ok() == host::kv::valid_key(text));
    if (path) {
        FUZZ_CHECK(path->parent_path() == w.data_dir);
        FUZZ_CHECK(path->filename() == "kv-" + std::string(text) + ".json");
        FUZZ_CHECK(path->lexically_normal() == *path);
        FUZZ_CHECK(text.find_first_of("./\\") == std::string_view::npos);
    }

    // Any content is stored as it is; only UTF-8 text reads back.
    const fs::path file = w.data_dir / "kv-fuzz.json";
    FUZZ_CHECK(host::kv::write_file(file, text).ok());
    const auto read = host::kv::read_file(file);
    FUZZ_CHECK(read.has_value() == core::is_valid_utf8(text));
    if (read)
        FUZZ_CHECK(*read == text);
    return 0;
}
