#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace activity {

// The page address as an upload's detail: an absolute http or https address with a host, parsed and
// written out the way the URL Standard does, without its user name and password. None otherwise.
std::optional<std::string> clean_detail_url(std::string_view text);

}  // namespace activity
