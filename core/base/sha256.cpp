/*
 * Wraps an OpenSSL digest context that is set up in the constructor, fed by update() and finished
 * by hex_digest(). Every OpenSSL call that reports success goes through require(), which ends the
 * process on failure, so callers have no error to handle. sha256_hex() does the whole sequence for
 * bytes already in memory.
 */
#include "core/base/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstdio>

namespace lekta {

namespace {

// Failures here mean the crypto library itself is broken: a bug, not a result.
void require(int ok, const char* what) {
    if (ok != 1) {
        std::fprintf(stderr, "SHA-256: %s failed\n", what);
        std::abort();
    }
}

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    require(context_ != nullptr, "EVP_MD_CTX_new");
    require(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;
// Moving hands over the context and leaves the source without one; the source can then only be
// destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    require(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context_.get(), digest, &length), "EVP_DigestFinal_ex");
    static constexpr char kHex[] = "0123456789abcdef";
    // Two digits for each byte: SHA-256 gives length 32, hence 64 characters. A byte 0xAF is
    // written as 'a', then 'f'.
    std::string out(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

}  // namespace lekta
