#pragma once

#include <string>
#include <string_view>

namespace devservice::crypto {

std::string sha256(std::string_view data);  // raw 32 bytes
std::string base64(std::string_view data);
std::string base64url_nopad(std::string_view data);
std::string random_hex(std::size_t bytes);

// The release feed's signing key: fixed, so that a dev build can compile its public key in.
std::string feed_public_key_base64();
std::string feed_sign_base64(std::string_view message);
// The same with a key that no build trusts.
std::string foreign_sign_base64(std::string_view message);

}  // namespace devservice::crypto
