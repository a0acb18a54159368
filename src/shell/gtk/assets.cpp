/*
 * Serves the embedded web interface. load_asset maps a request path to an entry of the
 * build-generated table and decompresses its brotli bytes into a buffer of the recorded raw size.
 * It labels the result with the content type that mime_type_for derives from the file's extension.
 * The table is copied once, on the first call, and then searched linearly on every lookup.
 */
#include "shell/gtk/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell::gtk {

std::string mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".riv", "application/octet-stream"},
    }};
    // An extension counts only if its dot comes after the last slash: in "/a.b/file" the dot at
    // index 2 precedes the slash at index 4, so the result is an octet stream.
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot));
    // Lowercased so that "/LOGO.PNG" matches ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [e, type] : kTypes)
        if (e == ext)
            return std::string(type);
    return "application/octet-stream";
}

std::optional<AssetBody> load_asset(std::string_view path) {
    // Only the empty path and "/" fall back to the index; a folder path such as "/sub/" is looked
    // up as it stands and is not found.
    if (path.empty() || path == "/")
        path = "/index.html";
    // A function-local static, so the table is built once, and C++ makes that first initialization
    // happen once even across threads.
    static const std::vector<EmbeddedAsset> assets = embedded_assets();
    auto it = std::find_if(assets.begin(), assets.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
    if (it == assets.end())
        return std::nullopt;
    // The buffer is sized exactly to raw_size. A blob that fails to decode, or decodes to any
    // other length, yields no body rather than a truncated or zero-padded one.
    AssetBody body{mime_type_for(path), std::string(it->raw_size, '\0')};
    std::size_t out = body.bytes.size();
    auto* dst = reinterpret_cast<std::uint8_t*>(body.bytes.data());
    if (BrotliDecoderDecompress(it->size, it->data, &out, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
        out != it->raw_size)
        return std::nullopt;
    return body;
}

}  // namespace shell::gtk
