#pragma once

#include "router.h"
#include "service.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

class Server;

void add_api_routes(Router& router, Service& service);
// The site's pages and the release feed; `origin` answers the server's base address.
void add_site_routes(Router& router, Service& service, std::function<std::string()> origin);
// `package_dir`: the folder whose files `packageFile` may name (empty: none).
void add_control_routes(Router& router, Server& server, std::filesystem::path package_dir);

// Takes a live-channel ticket out of circulation; none when it is unknown or expired.
std::optional<LiveTicket> redeem_live_ticket(Service& service, std::string_view ticket);

}  // namespace devservice
