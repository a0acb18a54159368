#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>

namespace testing_support {

// A folder's entry before a start that sweeps away leftover temporaries, and whether the sweep should
// remove it. An old entry was last written an hour ago; a young one just now.
struct LeftoverCase {
    enum class Kind { File, Folder, Link };
    const char* name;
    bool old;
    bool removed;
    Kind kind = Kind::File;
};

inline void lay_out(const std::filesystem::path& dir, std::span<const LeftoverCase> cases) {
    namespace fs = std::filesystem;
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::create_directories(dir);
    for (const LeftoverCase& c : cases) {
        const fs::path path = dir / c.name;
        if (c.kind == LeftoverCase::Kind::Folder)
            fs::create_directory(path);
        else if (c.kind == LeftoverCase::Kind::Link)
            fs::create_symlink(dir / "elsewhere", path);
        else
            std::ofstream(path) << "{";
        if (c.old && c.kind != LeftoverCase::Kind::Link)
            fs::last_write_time(path, an_hour_ago);
    }
}

inline void expect_swept(const std::filesystem::path& dir, std::span<const LeftoverCase> cases) {
    namespace fs = std::filesystem;
    for (const LeftoverCase& c : cases)
        EXPECT_EQ(fs::symlink_status(dir / c.name).type() == fs::file_type::not_found, c.removed) << c.name;
}

}  // namespace testing_support
