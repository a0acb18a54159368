#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace platform::fake {

// A credential store in memory for tests, with scriptable failures.
class MemoryCredentialStore final : public CredentialStore {
public:
    core::Result<std::optional<std::string>> read(const std::string& target) override {
        std::function<void()> before_read;
        {
            std::lock_guard lock(m_mutex);
            before_read = m_before_read;
        }
        if (before_read)
            before_read();
        std::lock_guard lock(m_mutex);
        ++m_reads;
        if (m_read_error)
            return core::fail(*m_read_error);
        auto it = m_secrets.find(target);
        if (it == m_secrets.end())
            return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    core::Result<void> write(const std::string& target, const std::string& secret) override {
        if (m_before_write)
            m_before_write();
        std::lock_guard lock(m_mutex);
        ++m_writes;
        if (m_write_error)
            return core::fail(*m_write_error);
        m_secrets[target] = secret;
        return {};
    }
    core::Result<void> remove(const std::string& target) override {
        std::lock_guard lock(m_mutex);
        ++m_removes;
        if (m_remove_error)
            return core::fail(*m_remove_error);
        m_secrets.erase(target);
        return {};
    }

    // Test controls and observations.
    // Runs at the start of every write, outside the store's lock (a keyring's unlock prompt). Set it
    // before any write can run.
    void before_write(std::function<void()> hook) { m_before_write = std::move(hook); }
    // Runs at the start of every read, outside the store's lock (a locked keyring asking to be unlocked).
    void before_read(std::function<void()> hook) {
        std::lock_guard lock(m_mutex);
        m_before_read = std::move(hook);
    }
    void fail_reads(std::optional<std::string> error) { set(m_read_error, std::move(error)); }
    void fail_writes(std::optional<std::string> error) { set(m_write_error, std::move(error)); }
    void fail_removes(std::optional<std::string> error) { set(m_remove_error, std::move(error)); }
    std::optional<std::string> secret(const std::string& target) const {
        std::lock_guard lock(m_mutex);
        auto it = m_secrets.find(target);
        return it == m_secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void put(const std::string& target, std::string secret) {
        std::lock_guard lock(m_mutex);
        m_secrets[target] = std::move(secret);
    }
    int reads() const { return counted(m_reads); }
    int writes() const { return counted(m_writes); }
    int removes() const { return counted(m_removes); }

private:
    void set(std::optional<std::string>& slot, std::optional<std::string> value) {
        std::lock_guard lock(m_mutex);
        slot = std::move(value);
    }
    int counted(const int& n) const {
        std::lock_guard lock(m_mutex);
        return n;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_secrets;
    std::optional<std::string> m_read_error, m_write_error, m_remove_error;
    int m_reads = 0, m_writes = 0, m_removes = 0;
    std::function<void()> m_before_write;
    std::function<void()> m_before_read;
};

}  // namespace platform::fake
