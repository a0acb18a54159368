// The browser's request as it comes off the loopback socket: the head gathered from reads of any size,
// then the callback read from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/browser_sign_in.h"
#include "auth/loopback_listener.h"
#include "core/utf8.h"
#include "fuzz_check.h"

namespace {

using auth::HeadReader;

// Read sizes from a small generator, so one input byte stands for a whole way of splitting the stream.
class Splits {
public:
    explicit Splits(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    // 0 means "as much as there is room for".
    std::size_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        const std::uint32_t pick = m_state % 8;
        return pick == 0 ? 0 : pick < 4 ? pick : (m_state >> 8) % 1500;
    }

private:
    std::uint32_t m_state;
};

// What the listener hands over for `stream`: reads of the sizes `splits` gives, then the peer either
// closes or goes quiet (the read times out and nothing is handed over).
std::optional<std::string> read_head(std::string_view stream, Splits* splits, bool peer_closes) {
    HeadReader reader;
    std::size_t at = 0;
    for (;;) {
        const std::size_t room = reader.room();
        FUZZ_CHECK(room > 0 && room <= HeadReader::kReadChunk);
        if (at == stream.size()) {
            if (!peer_closes)
                return std::nullopt;
            reader.take({});
            return reader.finish(true);
        }
        std::size_t n = splits ? splits->next() : 0;
        n = n == 0 ? room : std::min(n, room);
        n = std::min(n, stream.size() - at);
        const bool done = reader.take(stream.substr(at, n));
        at += n;
        if (done) {
            FUZZ_CHECK(reader.room() == 0);
            return reader.finish(false);
        }
    }
}

bool is_callback_value(std::string_view value) {
    if (value.empty() || value.size() > 200)
        return false;
    for (char c : value) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool peer_closes = data[0] & 1;
    Splits splits(static_cast<std::uint32_t>(data[0] >> 1) | (static_cast<std::uint32_t>(data[1]) << 7));
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    const std::optional<std::string> head = read_head(stream, &splits, peer_closes);
    const std::optional<std::string> whole = read_head(stream, nullptr, peer_closes);
    // Whether a head comes does not depend on how the bytes were split, and it is the stream's start.
    FUZZ_CHECK(head.has_value() == whole.has_value());
    if (!head)
        return 0;
    FUZZ_CHECK(head->size() <= HeadReader::kMaxHead);
    FUZZ_CHECK(stream.starts_with(*head));

    // The callback is read from the request line only, so it cannot depend on the splits either.
    const auto callback = auth::parse_callback_request(core::to_valid_utf8(*head));
    const auto callback_whole = auth::parse_callback_request(core::to_valid_utf8(*whole));
    FUZZ_CHECK(callback.has_value() == callback_whole.has_value());
    if (callback) {
        FUZZ_CHECK(callback->code == callback_whole->code && callback->state == callback_whole->state);
        FUZZ_CHECK(is_callback_value(callback->code) && is_callback_value(callback->state));
    }

    // Whatever error text a sign-in ends with is shown on the page as text, never as markup.
    const std::string escaped = auth::html_escape(core::to_valid_utf8(*head));
    FUZZ_CHECK(escaped.find_first_of("<>\"") == std::string::npos);
    return 0;
}
