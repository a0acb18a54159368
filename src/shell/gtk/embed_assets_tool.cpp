// Build step: brotli-compresses every file of the built web interface and writes an assembler file
// that carries the bytes (.incbin keeps the compile fast) and a C++ table that names them.
//   trellion_embed_assets <dist dir> <out dir>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_if_changed(const fs::path& p, const std::string& text) {
    if (fs::exists(p) && read_all(p) == text)
        return true;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <dist dir> <out dir>\n", argv[0]);
        return 2;
    }
    fs::path dist = argv[1];
    fs::path out = argv[2];
    if (!fs::exists(dist / "index.html")) {
        std::fprintf(stderr, "embed: %s has no index.html; build the web interface first\n", dist.c_str());
        return 1;
    }
    fs::create_directories(out / "blobs");

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::ostringstream asm_text, table;
    asm_text << "// Generated; do not edit.\n    .section .rodata\n";
    table << "// Generated from the built web interface; do not edit.\n#include \"shell/gtk/assets.h\"\n"
             "extern \"C\" {\n";
    std::ostringstream rows;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string raw = read_all(files[i]);
        std::string packed(BrotliEncoderMaxCompressedSize(raw.size()) + 1024, '\0');
        std::size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                   reinterpret_cast<const std::uint8_t*>(raw.data()), &packed_size,
                                   reinterpret_cast<std::uint8_t*>(packed.data()))) {
            std::fprintf(stderr, "embed: could not compress %s\n", files[i].c_str());
            return 1;
        }
        packed.resize(packed_size);
        fs::path blob = out / "blobs" / (std::to_string(i) + ".br");
        if (!write_if_changed(blob, packed))
            return 1;
        std::string sym = "trellion_asset_" + std::to_string(i);
        // The digest makes this file change whenever a blob does, so the assembler runs again.
        asm_text << "// " << files[i].filename().string() << " fnv1a " << fnv1a(packed) << "\n";
        asm_text << "    .globl " << sym << "\n    .balign 16\n" << sym << ":\n    .incbin " << c_string(blob.string())
                 << "\n";
        table << "extern const unsigned char " << sym << "[];\n";
        std::string url = "/" + fs::relative(files[i], dist).generic_string();
        rows << "        {" << c_string(url) << ", " << sym << ", " << packed_size << "u, " << raw.size() << "u},\n";
    }
    asm_text << "    .section .note.GNU-stack,\"\",@progbits\n";
    table << "}\nnamespace shell::gtk {\nstd::vector<EmbeddedAsset> embedded_assets() {\n    return {\n"
          << rows.str() << "    };\n}\n}  // namespace shell::gtk\n";
    if (!write_if_changed(out / "embedded_assets.S", asm_text.str()) ||
        !write_if_changed(out / "embedded_assets.cpp", table.str()))
        return 1;
    return 0;
}
