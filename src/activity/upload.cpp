#include "activity/upload.h"

#include <map>
#include <mutex>
#include <utility>

#include "activity/classifier.h"
#include "activity/url_detail.h"
#include "core/log.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace activity {
namespace {

auto sync_log() { return core::log::get("app_lib::session::activity_sync"); }

// One round at a time across the process, held through the round's requests, so an old loop's last
// pass and a new loop's first never send the same rows side by side.
std::mutex& upload_lock() {
    static std::mutex lock;
    return lock;
}

bool is_blank(std::string_view text) { return core::trim_white_space(text).empty(); }

bool is_sendable(const ActivityEntry& e) { return e.ended_at && e.duration >= 1 && !is_blank(e.app_name); }

std::string cut(std::string_view text, std::size_t limit) {
    return std::string(core::truncate_code_points(text, limit));
}

std::string batch_of(const UploadContext& context, std::vector<core::json::Json> items) {
    return upload_batch_text(items, utc(context.clock->wall_now()));
}

// Posts each entry of a refused batch on its own; answers the ids that are settled. A post that gets no
// answer at all ends it and the pass: the rest would each wait out a time-out.
void send_singly(const UploadContext& context, const std::string& url, const std::vector<ActivityEntry>& entries,
                 std::vector<std::string>& to_delete, UploadPass& pass) {
    for (const ActivityEntry& entry : entries) {
        auto item = build_upload_item(entry);
        if (!item) {
            to_delete.push_back(entry.id);
            continue;
        }
        PostOutcome outcome = context.post(url, context.token, batch_of(context, {std::move(*item)}));
        switch (outcome.kind) {
            case PostKind::Ok:
                to_delete.push_back(entry.id);
                break;
            case PostKind::NotThere:
            case PostKind::Refused:
                sync_log()->warn("Activity sync: dropping one entry the server will not take ({})", entry.id);
                to_delete.push_back(entry.id);
                break;
            case PostKind::Transient:
                if (!outcome.answered) {
                    sync_log()->warn("Activity sync: transient failure sending rows singly: {}", outcome.message);
                    pass.reachable = false;
                    return;
                }
                break;
        }
    }
}

}  // namespace

std::string entries_url(std::string_view api_base, std::string_view workspace_id, std::string_view session_id) {
    return std::string(api_base) + "/workspaces/" + core::percent_encode_path_segment(workspace_id) +
           "/time/sessions/" + core::percent_encode_path_segment(session_id) + "/entries";
}

PendingEntries load_pending_entries(const std::string& db_path, const std::optional<RowKey>& after) {
    auto connection = open_task_connection(db_path);
    if (!connection) {
        sync_log()->error("Activity sync: failed to open DB: {}", connection.error());
        return {};
    }
    auto loaded = get_unsynced_entries(*connection, kBatchLimit, after);
    if (!loaded) {
        sync_log()->error("Activity sync: failed to fetch entries: {}", loaded.error());
        return {};
    }
    for (const std::string& why : loaded->unreadable)
        sync_log()->error("Activity sync: skipping a row that cannot be read: {}", why);
    bool full = loaded->entries.size() >= kBatchLimit;
    return {std::move(loaded->entries), std::move(loaded->last), full};
}

std::size_t delete_uploaded_rows(const std::string& db_path, const std::vector<std::string>& ids) {
    if (ids.empty())
        return 0;
    auto connection = open_task_connection(db_path);
    if (!connection) {
        sync_log()->warn("Activity sync: failed to open DB for delete: {}", connection.error());
        return 0;
    }
    auto deleted = delete_entries(*connection, ids);
    if (!deleted) {
        sync_log()->warn("Activity sync: failed to delete {} synced rows: {}", ids.size(), deleted.error());
        return 0;
    }
    return *deleted;
}

std::vector<ActivityEntry> drop_unfinished_entries(std::vector<ActivityEntry> entries) {
    std::erase_if(entries, [](const ActivityEntry& e) { return !e.ended_at; });
    return entries;
}

std::vector<std::string> unsendable_entry_ids(const std::vector<ActivityEntry>& entries) {
    std::vector<std::string> ids;
    for (const ActivityEntry& e : entries) {
        if (e.ended_at && !is_sendable(e))
            ids.push_back(e.id);
    }
    return ids;
}

std::optional<std::string> entry_workspace_id(const ActivityEntry& entry) {
    if (!entry.metadata_json)
        return std::nullopt;
    auto metadata = core::json::parse(*entry.metadata_json);
    if (!metadata || !metadata->is_object())
        return std::nullopt;
    auto it = metadata->find("workspace_id");
    if (it == metadata->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<core::json::Json> build_upload_item(const ActivityEntry& entry) {
    using core::json::Json;
    if (!is_sendable(entry))
        return std::nullopt;
    Json metadata = nullptr;
    if (entry.metadata_json) {
        if (auto parsed = core::json::parse(*entry.metadata_json))
            metadata = std::move(*parsed);
    }
    auto member = [&](const char* name) -> const Json* {
        if (!metadata.is_object())
            return nullptr;
        auto it = metadata.find(name);
        return it == metadata.end() ? nullptr : &*it;
    };
    std::optional<std::string> document;
    if (const Json* docs = member("documents"); docs && docs->is_array() && !docs->empty() && (*docs)[0].is_string())
        document = (*docs)[0].get<std::string>();

    std::string kind;
    std::string title;
    Json detail = nullptr;
    const Json* url = member("url");
    if (is_browser(entry.app_name) || url) {
        kind = "browser";
        if (const Json* page = member("page_title"); page && page->is_string())
            title = page->get<std::string>();
        else
            title = strip_browser_suffix(entry.window_title).value_or(entry.window_title);
        if (url && url->is_string()) {
            if (auto cleaned = clean_detail_url(url->get_ref<const std::string&>()))
                detail = cut(*cleaned, kDetailLimit);
        }
    } else if (document) {
        kind = "file";
        title = *document;
    } else {
        kind = "app";
        title = entry.window_title;
    }

    Json item = Json::object();
    item["app"] = cut(entry.app_name, kAppLimit);
    item["clientId"] = entry.id;
    item["detail"] = std::move(detail);
    item["endedAt"] = *entry.ended_at;
    item["isIdle"] = entry.is_idle;
    item["kind"] = kind;
    item["seconds"] = entry.duration;
    item["startedAt"] = entry.started_at;
    item["title"] = cut(title, kTitleLimit);
    return item;
}

std::vector<core::json::Json> build_upload_items(const std::vector<ActivityEntry>& entries) {
    std::vector<core::json::Json> items;
    items.reserve(entries.size());
    for (const ActivityEntry& e : entries) {
        if (auto item = build_upload_item(e))
            items.push_back(std::move(*item));
    }
    return items;
}

std::string upload_batch_text(const std::vector<core::json::Json>& items, core::UtcTime sent_at) {
    // Written by hand: the batch keeps "entries" before "sentAt" while each item keeps its name order.
    std::string text = "{\"entries\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ',';
        text += core::json::dump(items[i]);
    }
    text += "],\"sentAt\":";
    text += core::json::dump(core::json::Json(core::format_rfc3339(sent_at)));
    text += '}';
    return text;
}

std::size_t upload_round(const UploadContext& context, UploadPass& pass) {
    std::lock_guard hold(upload_lock());
    PendingEntries pending = load_pending_entries(context.db_path, pass.after);
    pass.more = pending.full;
    if (pending.last)
        pass.after = std::move(pending.last);
    std::vector<ActivityEntry> finished = drop_unfinished_entries(std::move(pending.entries));
    if (finished.empty())
        return 0;
    std::vector<std::string> to_delete = unsendable_entry_ids(finished);

    std::map<std::pair<std::string, std::string>, std::vector<ActivityEntry>> groups;
    for (ActivityEntry& e : finished) {
        if (!is_sendable(e))
            continue;
        std::pair<std::string, std::string> key{entry_workspace_id(e).value_or(context.workspace_id),
                                                e.session_id};
        // Asked once per pass: the group's later rows wait for the next pass with its first ones.
        if (pass.failed_groups.contains(key))
            continue;
        groups[std::move(key)].push_back(std::move(e));
    }

    for (const auto& group : groups) {
        // With the service out of reach every other group would only wait out its own time-out.
        if (!pass.reachable)
            break;
        const auto& [workspace_id, session_id] = group.first;
        const std::vector<ActivityEntry>& entries = group.second;
        std::string url = entries_url(context.api_base, workspace_id, session_id);
        PostOutcome outcome = context.post(url, context.token, batch_of(context, build_upload_items(entries)));
        auto settle_all = [&] {
            for (const ActivityEntry& e : entries)
                to_delete.push_back(e.id);
        };
        switch (outcome.kind) {
            case PostKind::Ok:
                sync_log()->info("Activity sync: uploaded {} entries", entries.size());
                settle_all();
                break;
            case PostKind::NotThere:
                sync_log()->warn("Activity sync: dropping {} entries for a session that is not there ({}): {}",
                                 entries.size(), session_id, outcome.message);
                settle_all();
                break;
            case PostKind::Refused:
                sync_log()->warn("Activity sync: batch refused, sending rows singly: {}", outcome.message);
                send_singly(context, url, entries, to_delete, pass);
                break;
            case PostKind::Transient:
                sync_log()->warn("Activity sync: transient failure ({} entries): {}", entries.size(), outcome.message);
                pass.failed_groups.insert(group.first);
                pass.reachable = outcome.answered;
                break;
        }
    }
    std::size_t deleted = delete_uploaded_rows(context.db_path, to_delete);
    // A store that cannot delete ends the pass: whatever it sent next would be sent again later.
    if (!to_delete.empty() && deleted == 0)
        pass.more = false;
    return deleted;
}

void upload_pending_entries(const UploadContext& context) {
    UploadPass pass;
    for (std::size_t round = 0; round < kMaxRounds; ++round) {
        upload_round(context, pass);
        if (!pass.more || !pass.reachable)
            return;
    }
}

}  // namespace activity
