#pragma once
#include <memory>

#include "core/http.h"

namespace core::http {

// The libcurl client. Every request gets its own easy handle, so nothing is shared between requests
// and no connection is reused. The proxy comes from the environment the way libcurl reads it.
std::unique_ptr<Client> make_client(ClientOptions options);

}  // namespace core::http
