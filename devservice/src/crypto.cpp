/*
 * Gives the dev service SHA-256 digests, Base64 encodings, random hex strings and Ed25519
 * signatures, all built on OpenSSL's EVP interface. Two fixed 32-byte seeds become Ed25519 private
 * keys through key_from, rebuilt on every call. sign_base64 uses such a key for a one-shot
 * signature. The feed key's public half is exported, while signatures made with the foreign key
 * fail verification against it. OpenSSL objects live in unique_ptrs with matching deleters, so
 * thrown runtime_errors still free them.
 */
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace devservice::crypto {
namespace {

// Seed of the dev feed key. Never used outside the dev service.
constexpr std::array<unsigned char, 32> kFeedSeed = {
    0x54, 0x72, 0x65, 0x6c, 0x6c, 0x69, 0x6f, 0x6e, 0x2d, 0x64, 0x65, 0x76, 0x2d, 0x66, 0x65, 0x65,
    0x64, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x30, 0x31, 0x9a, 0x41, 0x07, 0xe3, 0x5c, 0x88, 0x2b, 0x6d};

// Seed of a key that signs like the feed but is published nowhere.
constexpr std::array<unsigned char, 32> kForeignSeed = {
    0x66, 0x6f, 0x72, 0x65, 0x69, 0x67, 0x6e, 0x2d, 0x73, 0x69, 0x67, 0x6e, 0x65, 0x72, 0x2d, 0x6b,
    0x65, 0x79, 0x2d, 0x30, 0x31, 0x3c, 0x5e, 0x12, 0x77, 0xa0, 0x0b, 0x93, 0x41, 0xe6, 0x2f, 0xd8};

// Lets unique_ptr release OpenSSL objects with EVP_PKEY_free and EVP_MD_CTX_free on every exit
// path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Turns the 32-byte seed directly into an Ed25519 private key, so the same seed always yields the
// same key pair.
PkeyPtr key_from(const std::array<unsigned char, 32>& seed) {
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key)
        throw std::runtime_error("cannot load the feed key");
    return key;
}

PkeyPtr feed_key() {
    return key_from(kFeedSeed);
}

std::string sign_base64(const PkeyPtr& key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::array<unsigned char, 64> signature{};
    std::size_t size = signature.size();
    // Ed25519 takes no separate digest, so init passes a null md and signs in one EVP_DigestSign
    // call. On success, size holds the bytes written, 64 for Ed25519.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return base64({reinterpret_cast<const char*>(signature.data()), size});
}

}  // namespace

// Returns the raw 32-byte digest, not hex or Base64 text.
std::string sha256(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return {reinterpret_cast<const char*>(digest.data()), size};
}

std::string base64(std::string_view data) {
    // Reserves 4 characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock
    // appends. For 5 bytes: 4*((5+2)/3)+1 = 9.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // written excludes the NUL, so for 5 bytes the string shrinks to 8 characters.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string base64url_nopad(std::string_view data) {
    std::string out = base64(data);
    // Strips padding, then swaps "+" and "/" for URL-safe characters: "+/8=" becomes "-_8".
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out) {
        if (c == '+')
            c = '-';
        if (c == '/')
            c = '_';
    }
    return out;
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        // Writes the high nibble first, two lowercase digits per byte: 0xa7 gives "a7".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

std::string feed_public_key_base64() {
    const PkeyPtr key = feed_key();
    std::array<unsigned char, 32> raw{};
    std::size_t size = raw.size();
    // Derives the 32-byte public key from the feed seed, returned in standard padded Base64.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1)
        throw std::runtime_error("cannot read the feed public key");
    return base64({reinterpret_cast<const char*>(raw.data()), size});
}

std::string feed_sign_base64(std::string_view message) {
    return sign_base64(feed_key(), message);
}

std::string foreign_sign_base64(std::string_view message) {
    return sign_base64(key_from(kForeignSeed), message);
}

}  // namespace devservice::crypto
