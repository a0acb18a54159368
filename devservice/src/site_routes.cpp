// The web site's pages at the origin and the release feed.

#include "crypto.h"
#include "routes.h"
#include "timefmt.h"

#include <algorithm>
#include <cctype>

namespace devservice {
namespace {

using json = nlohmann::json;

// A sign-in code lapses five minutes after desktop_auth issues it.
constexpr auto kCodeLifetime = std::chrono::minutes(5);
// 32 digest bytes are 256 bits, and 256 / 6 rounds up to 43 characters.
constexpr std::size_t kChallengeLength = 43;  // base64url of a SHA-256 digest, unpadded

// Accepts only ASCII letters, digits, '-' and '_', with a length inside [min, max]. With min 1,
// "ab-9_" passes, while "a+b" and "" fail.
bool url_safe(std::string_view text, std::size_t min, std::size_t max) {
    if (text.size() < min || text.size() > max)
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '_')
            return false;
    return true;
}

// Title and text are inserted into the markup as they are. Every caller here passes literal text.
Response html(unsigned status, std::string_view title, std::string_view text) {
    Response response;
    response.status = status;
    response.content_type = "text/html; charset=utf-8";
    response.body = "<!doctype html><meta charset=\"utf-8\"><title>Trellion</title><main><h1>" +
                    std::string(title) + "</h1><p>" + std::string(text) + "</p></main>";
    return response;
}

// The browser lands here from the program. A real service would ask the user to sign in first;
// this one signs in the account named by `email` (or the default user) and sends the browser
// straight back to the program's loopback listener.
Response desktop_auth(Service& service, const Request& request) {
    const auto challenge = request.query_value("challenge");
    const auto state = request.query_value("state");
    const auto port_text = request.query_value("port");
    // Stays 0 unless the text is one to five digits, so std::stol can neither throw nor overflow.
    // "70000" parses but fails the range check, while "" or "8a" leave 0 and fail port < 1.
    long port = 0;
    if (port_text && !port_text->empty() && port_text->size() <= 5 &&
        std::all_of(port_text->begin(), port_text->end(), [](unsigned char c) { return std::isdigit(c); }))
        port = std::stol(*port_text);
    // The challenge must be exactly 43 URL-safe characters and the state 1 to 200 of them.
    // Anything else gets the 400 page, and no code is issued.
    if (!challenge || challenge->size() != kChallengeLength || !url_safe(*challenge, 1, kChallengeLength) ||
        !state || !url_safe(*state, 1, 200) || port < 1 || port > 65535)
        return html(400, "This sign-in link is not valid", "Go back to Trellion and start again.");

    // Read before taking the data lock, since the clock has its own mutex.
    const TimePoint now = service.now();
    const std::string code = service.locked([&](ServiceData& data) {
        const UserRecord* user = nullptr;
        // An unknown or missing email falls back to the default user.
        if (const auto email = request.query_value("email"))
            user = data.user_by_email(*email);
        if (!user)
            user = data.user(kDefaultUserId);
        std::string issued = "dac_" + crypto::random_hex(16);
        // Records which challenge and account the code belongs to and when it lapses.
        data.codes[issued] = {*challenge, user->id, now + kCodeLifetime};
        return issued;
    });
    // A 302 whose Location sends the browser on. The body is seen only if the redirect is not
    // followed.
    Response response = html(302, "Signed in", "Returning to Trellion…");
    // The state is percent-encoded because it goes back into a query string. The code is built
    // here from the prefix and random_hex output.
    response.headers.emplace_back("Location", "http://127.0.0.1:" + std::to_string(port) + "/callback?code=" +
                                                  code + "&state=" + percent_encode(*state));
    return response;
}

// One past release shown in the changelog after the current one.
struct HistoryNote {
    const char* version;
    const char* date;
    const char* notes;
};

// Newest first. changelog emits them in this order after any current release not listed here.
constexpr HistoryNote kHistory[] = {
    {"0.9.7", "2024-11-18", "- Sections: time a task section by section\n- Faster start-up"},
    {"0.9.6", "2024-10-29",
     "- Mood check-in before the first timer of the day\n- Fixed the tray title after sleep"},
    {"0.9.5", "2024-10-02",
     "• Back-from-idle: count time away as a meeting or a call\n• Smaller update downloads"},
};

// The file name that package() accepts and latest() links to. It changes with each version, so an
// older name no longer matches.
std::string package_name(const Release& release) {
    return "trellion_" + release.version + "_x64.pkg";
}

Response changelog(Service& service) {
    // A copy of the release is taken under the lock, so the feed is built without holding it.
    const Release release = service.locked([](ServiceData& data) { return data.release; });
    json notes = json::array();
    bool listed = false;
    // True once the current version equals any history entry, which then stands for it instead of
    // a second row.
    for (const auto& h : kHistory)
        listed = listed || release.version == h.version;
    // For example, version 0.9.8 is not in kHistory, so it is placed first, dated by the first ten
    // characters (the date part) of pub_date. The API test expects element 0 to be 0.9.8.
    if (!listed)
        notes.push_back({{"version", release.version},
                         {"date", release.pub_date.substr(0, 10)},
                         {"notes", release.notes}});
    for (const auto& h : kHistory)
        notes.push_back({{"version", h.version}, {"date", h.date}, {"notes", h.notes}});
    return json_response(200, notes);
}

// What a platform's signature covers (the program's docs/updates.md): the platform, the version and
// the package, so that a signed package cannot be offered as another version or for another platform.
std::string signed_message(const std::string& platform, const Release& release) {
    return "trellion-update-v1\n" + platform + "\n" + release.version + "\n" + release.package;
}

Response latest(Service& service, const std::string& origin) {
    const Release release = service.locked([](ServiceData& data) { return data.release; });
    json platforms = json::object();
    // Each platform is signed over a message with its own name in it, so one platform's signature
    // does not verify for another.
    for (const std::string& name : release.platforms) {
        std::string message = signed_message(name, release);
        // A test switch: the signature then covers a different message from what is served.
        if (release.corrupt_signature)
            message += "tampered";
        // foreign_signer signs with a key other than the feed's, so the signature is well formed
        // but fails against the published key.
        platforms[name] = {{"signature", release.foreign_signer ? crypto::foreign_sign_base64(message)
                                                                : crypto::feed_sign_base64(message)},
                           {"url", origin + std::string(kReleasePath) + "/" + package_name(release)}};
    }
    return json_response(200, {{"version", release.version},
                               {"notes", release.notes},
                               {"pub_date", release.pub_date},
                               {"platforms", platforms}});
}

Response package(Service& service, const std::string& name) {
    const Release release = service.locked([](ServiceData& data) { return data.release; });
    // Only the current release's file name is served. Any other name, older versions included,
    // gets 404.
    if (name != package_name(release))
        return error_response(404, "Not found.", "NOT_FOUND");
    Response response;
    response.content_type = "application/octet-stream";
    response.body = release.package;
    // One byte in the middle changed: the signature no longer covers what is served.
    if (release.tampered_package && !response.body.empty())
        response.body[response.body.size() / 2] ^= 0x01;
    return response;
}

}  // namespace

// origin is called on each latest.json request rather than once here, so the links follow the base
// URL in effect at that time.
void add_site_routes(Router& router, Service& service, std::function<std::string()> origin) {
    // A raw pointer goes into every handler, so the service must outlive the router.
    Service* s = &service;
    router.add("GET", "/", [](const Request&, const Router::Params&) {
        return html(200, "Trellion dev service", "The service's API is under /api.");
    });
    router.add("GET", "/privacy", [](const Request&, const Router::Params&) {
        return html(200, "Privacy",
                    "While a timer runs, Trellion records the apps, window titles and sites you work in.");
    });
    router.add("GET", "/desktop-auth",
               [s](const Request& r, const Router::Params&) { return desktop_auth(*s, r); });
    const std::string releases(kReleasePath);
    router.add("GET", releases + "/changelog.json",
               [s](const Request&, const Router::Params&) { return changelog(*s); });
    router.add("GET", releases + "/latest.json",
               [s, origin](const Request&, const Router::Params&) { return latest(*s, origin()); });
    // The "{}" segment arrives as p.at(0) and is matched against package_name in package().
    router.add("GET", releases + "/{}",
               [s](const Request&, const Router::Params& p) { return package(*s, p.at(0)); });
}

}  // namespace devservice
