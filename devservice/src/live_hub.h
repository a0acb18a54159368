/*
 * Declares the registry that live-channel sessions report to and that publishers send through, and
 * LiveSink, the interface a session implements so the hub can push text to it or close it without
 * knowing its transport.
 */
#pragma once

// The open live-channel connections, and what their clients sent.

#include <devservice/server.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace devservice {

class LiveSink {
public:
    virtual ~LiveSink() = default;
    virtual void send(std::string text) = 0;  // safe from any thread
    virtual void close() = 0;
};

class LiveHub {
public:
    explicit LiveHub(std::function<void()> changed) : m_changed(std::move(changed)) {}

    std::uint64_t add(std::weak_ptr<LiveSink> sink, std::string user_id, std::string workspace_id);
    void closed(std::uint64_t id);
    void received(std::uint64_t id, nlohmann::json message);

    std::size_t publish(const LiveTarget& target, const nlohmann::json& message);
    std::size_t close(const LiveTarget& target);
    std::vector<LiveClient> clients() const;
    void clear_history();  // forgets closed clients

private:
    template <class F>
    std::size_t for_each_open(const LiveTarget& target, F&& f);

    struct Entry {
        // Weak, so the hub never keeps a finished session alive; lock() fails once the session is
        // gone.
        std::weak_ptr<LiveSink> sink;
        LiveClient info;
    };
    std::function<void()> m_changed;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_entries;
    // Ids start at 1 and are never reused, even after clear_history removes entries.
    std::uint64_t m_next_id = 1;
};

}  // namespace devservice
