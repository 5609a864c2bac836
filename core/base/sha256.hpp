#pragma once

// SHA-256 digests of book files and cover images, written as 64 lower-case hexadecimal
// digits.

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace lekta {

// Streaming digest: feed any number of pieces, then take the hexadecimal text once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    std::string hex_digest();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace lekta
