/*
 * Implements the sign-in's loopback HTTP listener on an Asio io_context driven by one background
 * thread, and gives the sign-in task a blocking interface to it. The I/O thread accepts
 * connections into a bounded queue and reads request heads through HeadReader. Results are handed
 * over under a mutex, and a Notify wakes the task waiting in accept or read_head against a
 * deadline. Replies are written on the I/O thread; the send side is then shut and the connection
 * drained before it closes. Destruction posts the closing of the acceptor and every held
 * connection to the I/O thread, then joins it.
 */
#include "auth/loopback_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "core/notify.h"

namespace auth {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// How long a closing connection waits for the browser to finish reading the answer.
constexpr std::chrono::milliseconds kDrainFor{1000};
// Accept errors that persist (out of descriptors) would otherwise turn the accept loop into a spin.
constexpr std::chrono::milliseconds kFirstAcceptRetry{50};
// The delay doubles with each consecutive failure. Starting from 0, the clamp gives 50 ms, then
// 100, 200, and so on up to 2000 ms; any successful accept resets it to 0.
constexpr std::chrono::milliseconds kLongestAcceptRetry{2000};

// Either form of blank line ends the head, so a client sending bare LF lines is handled too.
bool head_complete(std::string_view bytes) {
    return bytes.find("\r\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

}  // namespace

// Zero once done; otherwise at most one chunk and at most what kMaxHead still allows, so the head
// never grows past kMaxHead.
std::size_t HeadReader::room() const {
    return m_done ? 0 : std::min(kReadChunk, kMaxHead - m_head.size());
}

// Bytes beyond room() are dropped. The head counts as done at a blank line or when full, even if
// no blank line has come.
bool HeadReader::take(std::string_view bytes) {
    m_head.append(bytes.substr(0, room()));
    m_done = m_done || head_complete(m_head) || m_head.size() >= kMaxHead;
    return m_done;
}

std::optional<std::string> HeadReader::finish(bool peer_closed) const {
    // A peer that closes after part of a head still gets its bytes looked at.
    if (m_done || (peer_closed && !m_head.empty()))
        return m_head;
    return std::nullopt;
}

// Bundles the socket with its own reader and buffer. Handlers and the task share it through
// ConnectionPtr, so it lives as long as any operation that still uses it.
class LoopbackListener::Connection {
public:
    explicit Connection(tcp::socket socket) : socket(std::move(socket)) {}
    tcp::socket socket;
    HeadReader reader;
    std::array<char, HeadReader::kReadChunk> chunk{};
};

struct LoopbackListener::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while no operation is pending; the destructor resets it so the
    // thread can end.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    std::thread thread;

    // Filled on the I/O thread, taken by the sign-in task; `event` wakes it.
    std::mutex mutex;
    // Connections the task has not taken yet, oldest first.
    std::deque<ConnectionPtr> accepted;
    struct ReadDone {
        std::uint64_t generation = 0;
        std::optional<std::string> head;
    };
    std::optional<ReadDone> read_done;
    // Numbers each read_head call. A completion whose generation is no longer current is
    // discarded, so a late read cannot answer a newer read_head.
    std::uint64_t read_generation = 0;
    ConnectionPtr reading;  // closed on destruction, should the task end while it reads
    core::Notify event;

    asio::steady_timer retry{io};
    std::chrono::milliseconds retry_delay{0};
    std::size_t accept_failures = 0;

    // Each completion re-arms the accept. Failures retry through the timer rather than at once,
    // and an aborted operation or a closed acceptor ends the chain.
    void accept_next() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                return;
            if (ec) {
                ++accept_failures;
                retry_delay = std::clamp(retry_delay * 2, kFirstAcceptRetry, kLongestAcceptRetry);
                retry.expires_after(retry_delay);
                retry.async_wait([this](boost::system::error_code waited) {
                    // Cancelling the timer makes it report an error, so no new accept is armed.
                    if (!waited && acceptor.is_open())
                        accept_next();
                });
                return;
            }
            retry_delay = std::chrono::milliseconds{0};
            {
                std::lock_guard lock(mutex);
                // Only the newest connections wait: a browser's callback comes after whatever
                // else connected, so the oldest waiting one makes room.
                if (accepted.size() >= kMaxWaiting) {
                    close(accepted.front());
                    accepted.pop_front();
                }
                accepted.push_back(std::make_shared<Connection>(std::move(socket)));
            }
            event.notify_one();
            accept_next();
        });
    }

    // Keeps reading until the reader is done or an error arrives. EOF counts as the peer closing,
    // so a partial head is still handed back.
    void read_more(ConnectionPtr connection, std::uint64_t generation) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk.data(), connection->reader.room()),
            [this, connection, generation](boost::system::error_code ec, std::size_t n) {
                const bool done = connection->reader.take({connection->chunk.data(), n});
                if (!ec && !done) {
                    read_more(connection, generation);
                    return;
                }
                std::optional<std::string> head = connection->reader.finish(ec == asio::error::eof);
                {
                    std::lock_guard lock(mutex);
                    if (generation != read_generation)
                        return;
                    read_done = ReadDone{generation, std::move(head)};
                    reading.reset();
                }
                event.notify_one();
            });
    }

    // Errors are ignored because a connection can be closed by more than one path.
    static void close(const ConnectionPtr& connection) {
        boost::system::error_code ignored;
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket.close(ignored);
    }

    // Reads and discards what the peer still sends until it closes or the drain time ends, so closing
    // does not reset the connection under an answer the browser has not read yet.
    void drain(ConnectionPtr connection, std::shared_ptr<asio::steady_timer> timer) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk),
            [this, connection, timer](boost::system::error_code ec, std::size_t) {
                if (!ec) {
                    drain(connection, timer);
                    return;
                }
                // Cancelling the timer makes its handler see an error, so only this path closes
                // the connection.
                timer->cancel();
                close(connection);
            });
    }
};

LoopbackListener::LoopbackListener(std::unique_ptr<Impl> impl, std::uint16_t port)
    : m_impl(std::move(impl)), m_port(port) {}

core::Result<std::unique_ptr<LoopbackListener>> LoopbackListener::bind() {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return core::fail(ec.message());
    const tcp::endpoint local = impl->acceptor.local_endpoint(ec);
    if (ec)
        return core::fail(ec.message());
    // The raw pointer stays valid because the destructor joins the thread before Impl is
    // destroyed.
    Impl* raw = impl.get();
    raw->accept_next();
    raw->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(impl), local.port()));
}

// Closing runs on the I/O thread so Asio objects are touched from one thread only. After the work
// guard is reset, run() returns once pending handlers finish, including drains of up to kDrainFor,
// and join waits for that.
LoopbackListener::~LoopbackListener() {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
        impl->retry.cancel();
        std::lock_guard lock(impl->mutex);
        for (const ConnectionPtr& connection : impl->accepted)
            Impl::close(connection);
        impl->accepted.clear();
        if (impl->reading)
            Impl::close(impl->reading);
        impl->reading.reset();
    });
    impl->work.reset();
    impl->thread.join();
}

// Reads the counter on the I/O thread and blocks until it has been read; calling this from the I/O
// thread itself would wait forever.
std::size_t LoopbackListener::accept_failures() {
    std::size_t failures = 0;
    std::promise<void> read;
    asio::post(m_impl->io, [&] {
        failures = m_impl->accept_failures;
        read.set_value();
    });
    read.get_future().wait();
    return failures;
}

// Hands out queued connections oldest first and waits on the event between checks. Returns nullptr
// once the deadline passes with the queue still empty.
LoopbackListener::ConnectionPtr LoopbackListener::accept(core::Clock& clock, core::Instant deadline) {
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            if (!m_impl->accepted.empty()) {
                ConnectionPtr next = std::move(m_impl->accepted.front());
                m_impl->accepted.pop_front();
                return next;
            }
        }
        if (!clock.wait_until(deadline, {&m_impl->event}))
            return nullptr;
    }
}

// Starting a new generation and clearing read_done under the lock, before the read is posted,
// keeps an earlier result from being taken.
std::optional<std::string> LoopbackListener::read_head(core::Clock& clock, const ConnectionPtr& connection,
                                                       core::Instant deadline) {
    std::uint64_t generation;
    {
        std::lock_guard lock(m_impl->mutex);
        generation = ++m_impl->read_generation;
        m_impl->read_done.reset();
        m_impl->reading = connection;
    }
    asio::post(m_impl->io,
               [impl = m_impl.get(), connection, generation] { impl->read_more(connection, generation); });
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            if (m_impl->read_done && m_impl->read_done->generation == generation) {
                std::optional<std::string> head = std::move(m_impl->read_done->head);
                m_impl->read_done.reset();
                // A connection that yielded no head is dropped here, so callers only move on.
                if (!head)
                    drop(connection);
                return head;
            }
        }
        // On timeout the connection is dropped, and its read then ends with an error; the next
        // read_head clears any result that read leaves behind.
        if (!clock.wait_until(deadline, {&m_impl->event})) {
            drop(connection);
            return std::nullopt;
        }
    }
}

void LoopbackListener::reply(const ConnectionPtr& connection, std::string answer) {
    // The answer is moved into a shared string so the buffer lives until the write completes.
    asio::post(m_impl->io, [impl = m_impl.get(), connection, answer = std::move(answer)]() mutable {
        auto text = std::make_shared<std::string>(std::move(answer));
        asio::async_write(connection->socket, asio::buffer(*text),
                          [impl, connection, text](boost::system::error_code ec, std::size_t) {
                              if (ec) {
                                  Impl::close(connection);
                                  return;
                              }
                              boost::system::error_code ignored;
                              // Shutting the send side tells the browser the answer is complete.
                              // The connection is then drained for up to kDrainFor (1 s) and
                              // closed.
                              connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
                              auto timer = std::make_shared<asio::steady_timer>(impl->io, kDrainFor);
                              timer->async_wait([connection](boost::system::error_code waited) {
                                  if (!waited)
                                      Impl::close(connection);
                              });
                              impl->drain(connection, timer);
                          });
    });
}

void LoopbackListener::drop(const ConnectionPtr& connection) {
    // Closing is posted to the I/O thread, so the task thread can call this.
    asio::post(m_impl->io, [connection] { Impl::close(connection); });
}

}  // namespace auth
