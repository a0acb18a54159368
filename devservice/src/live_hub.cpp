/*
 * Keeps a thread-safe registry of live connections under increasing ids, each pairing a weak
 * reference to its sink with the client's identity, open flag and received messages. A session
 * calls add once its handshake succeeds, received for each incoming message and closed when
 * reading fails. publish and close fan out to the open clients that a target selects. Every
 * mutation calls the change callback only after m_mutex is released, so the callback may take its
 * own lock even where that lock is held while clients() runs.
 */
#include "live_hub.h"

namespace devservice {

std::uint64_t LiveHub::add(std::weak_ptr<LiveSink> sink, std::string user_id, std::string workspace_id) {
    std::uint64_t id = 0;
    {
        // The lock covers only the map update, so m_changed runs unlocked.
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        m_entries[id] = {std::move(sink),
                         LiveClient{id, std::move(user_id), std::move(workspace_id), true, {}}};
    }
    m_changed();
    return id;
}

void LiveHub::closed(std::uint64_t id) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_entries.find(id); it != m_entries.end())
            it->second.info.open = false;
    }
    m_changed();
}

void LiveHub::received(std::uint64_t id, nlohmann::json message) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_entries.find(id); it != m_entries.end())
            it->second.info.received.push_back(std::move(message));
    }
    m_changed();
}

template <class F>
std::size_t LiveHub::for_each_open(const LiveTarget& target, F&& f) {
    // The lock is held while f runs for each sink, so f must not block; the sinks' send and close
    // only post work.
    std::size_t count = 0;
    std::lock_guard lock(m_mutex);
    for (auto& [id, entry] : m_entries) {
        if (!entry.info.open)
            continue;
        // An empty workspace or user in the target matches every client, so an empty target
        // reaches all open clients.
        if (!target.workspace_id.empty() && entry.info.workspace_id != target.workspace_id)
            continue;
        if (!target.user_id.empty() && entry.info.user_id != target.user_id)
            continue;
        // A sink that is already destroyed is skipped and not counted, although its entry stays
        // open in the map.
        if (const auto sink = entry.sink.lock()) {
            f(*sink);
            ++count;
        }
    }
    return count;
}

std::size_t LiveHub::publish(const LiveTarget& target, const nlohmann::json& message) {
    // The message is serialised once, and the same text goes to every matching sink; invalid UTF-8
    // is replaced rather than thrown on.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return for_each_open(target, [&](LiveSink& sink) { sink.send(text); });
}

std::size_t LiveHub::close(const LiveTarget& target) {
    return for_each_open(target, [](LiveSink& sink) { sink.close(); });
}

std::vector<LiveClient> LiveHub::clients() const {
    std::lock_guard lock(m_mutex);
    std::vector<LiveClient> out;
    for (const auto& [id, entry] : m_entries)
        out.push_back(entry.info);
    return out;
}

void LiveHub::clear_history() {
    std::lock_guard lock(m_mutex);
    // Closed clients are dropped entirely, while open ones keep their entry and lose only their
    // message history.
    std::erase_if(m_entries, [](const auto& item) { return !item.second.info.open; });
    for (auto& [id, entry] : m_entries)
        entry.info.received.clear();
}

}  // namespace devservice
