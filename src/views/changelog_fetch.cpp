#include "views/changelog_fetch.h"

#include <variant>

#include "core/http_curl.h"

namespace views {

core::Result<std::string> fetch_changelog(const host::Endpoints& endpoints,
                                          std::chrono::milliseconds timeout) {
    // A client of its own, without a user agent: the feed is a static file.
    auto client = core::http::make_client({timeout, std::nullopt});
    core::http::Request request{
        "GET", endpoints.releases_base + "/changelog.json", {{"cache-control", "no-cache"}}, std::nullopt};
    request.max_body = kChangelogBodyLimit;
    core::http::SendResult sent = client->send_ex(request);
    if (auto* failure = std::get_if<core::http::Failure>(&sent)) {
        if (failure->kind == core::http::FailureKind::TooLarge)
            return core::fail("Changelog fetch failed: the release history is larger than 1 MiB");
        return core::fail(failure->text);
    }
    auto& response = std::get<core::http::Response>(sent);
    if (response.status < 200 || response.status > 299)
        return core::fail("Changelog fetch failed with status " +
                          core::http::status_line_text(response.status));
    return std::move(response.body);
}

}  // namespace views
