#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// One file of the built web interface, brotli-compressed into the program at build time.
struct EmbeddedAsset {
    const char* path;  // "/index.html", "/assets/index-1a2b.js"
    const unsigned char* data;
    std::size_t size;      // compressed
    std::size_t raw_size;  // after decompression
};

// The table the build generates from dist/.
std::vector<EmbeddedAsset> embedded_assets();

struct AssetBody {
    std::string mime;
    std::string bytes;
};

// The decompressed file for a request path ("/" means "/index.html"), or none.
std::optional<AssetBody> load_asset(std::string_view path);

// The content type for a file name, by its extension; unknown ones are octet streams.
std::string mime_type_for(std::string_view path);

}  // namespace shell::gtk
