#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace auth {

// Gathers a request head from the bytes as they come off the socket, in whatever pieces they come.
class HeadReader {
public:
    static constexpr std::size_t kMaxHead = 4096;
    static constexpr std::size_t kReadChunk = 1024;

    // How many bytes the next read may bring.
    std::size_t room() const;
    // Takes what one read brought; true once reading should stop (the blank line came or the head is full).
    bool take(std::string_view bytes);
    // The head once reading stopped: a complete or full one, or what came before the peer closed. None
    // when nothing usable came.
    std::optional<std::string> finish(bool peer_closed) const;

private:
    std::string m_head;
    bool m_done = false;
};

// The browser's way back: an HTTP listener on 127.0.0.1 that serves one connection at a time. Its
// sockets live on a thread of its own; the sign-in task waits on it through the clock, so every
// limit it applies is the clock's.
class LoopbackListener {
public:
    class Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    // Binds 127.0.0.1 on a port the system picks; the error is the system's description.
    static core::Result<std::unique_ptr<LoopbackListener>> bind();
    // Stops accepting; answers already handed over are still delivered.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return m_port; }

    // The next connection; none when `deadline` passes first.
    ConnectionPtr accept(core::Clock& clock, core::Instant deadline);
    // The request head (up to its blank line, at most 4,096 bytes); none when the peer sent nothing
    // usable before `deadline` or the read failed, in which case the connection is closed unanswered.
    std::optional<std::string> read_head(core::Clock& clock, const ConnectionPtr& connection,
                                         core::Instant deadline);
    // Writes `answer`, ends the sending side and lets the peer read it before the socket closes.
    void reply(const ConnectionPtr& connection, std::string answer);
    void drop(const ConnectionPtr& connection);

    // Accept errors so far (for tests: after one, accepting pauses with a growing delay).
    std::size_t accept_failures();

    static constexpr std::size_t kMaxHead = HeadReader::kMaxHead;
    // Connections accepted but not yet served; beyond it the oldest is closed.
    static constexpr std::size_t kMaxWaiting = 16;

private:
    struct Impl;
    explicit LoopbackListener(std::unique_ptr<Impl> impl, std::uint16_t port);
    std::unique_ptr<Impl> m_impl;
    std::uint16_t m_port;
};

}  // namespace auth
