/*
 * Keeps credentials in memory behind the platform CredentialStore interface, so tests can seed,
 * read and delete secrets without a system store. One mutex guards the map and the read error, so
 * calls from several threads see each change whole. Reads answer the set error while it is
 * non-empty; writes and removes always succeed.
 */
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace testing_support {

// An in-memory credential store; `fail_reads` makes every read answer that error.
class FakeCredentials final : public platform::CredentialStore {
public:
    core::Result<std::optional<std::string>> read(const std::string& target) override {
        std::lock_guard lock(m_mutex);
        if (!m_read_error.empty())
            return core::fail(m_read_error);
        auto it = m_secrets.find(target);
        // A target never written, or already removed, reads as an empty optional rather than an
        // error.
        if (it == m_secrets.end())
            return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    core::Result<void> write(const std::string& target, const std::string& secret) override {
        std::lock_guard lock(m_mutex);
        m_secrets[target] = secret;
        return {};
    }
    core::Result<void> remove(const std::string& target) override {
        std::lock_guard lock(m_mutex);
        // Erasing a target that is not there changes nothing and still succeeds.
        m_secrets.erase(target);
        return {};
    }
    // Setting an error affects only later reads. Stored secrets stay in place and come back once
    // the error is cleared.
    void fail_reads(std::string error) {
        std::lock_guard lock(m_mutex);
        m_read_error = std::move(error);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_secrets;
    std::string m_read_error;
};

}  // namespace testing_support
