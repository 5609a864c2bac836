// Strict Base64: whatever is accepted is the one canonical text of its bytes (encoding them
// again gives the input back); every refusal is one of the four texts.
#include <openssl/evp.h>

#include <vector>

#include "core/base/base64_strict.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const auto decoded = decode_base64_strict(text);
    if (!decoded) {
        const auto& message = decoded.error();
        fuzz::require(message.starts_with("Invalid symbol ") || message.starts_with("Invalid input length: ") ||
                          message.starts_with("Invalid last symbol ") || message == "Invalid padding",
                      "a refusal is one of the four texts");
        return 0;
    }
    std::vector<unsigned char> encoded(4 * ((decoded->size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(decoded->data()),
                                       static_cast<int>(decoded->size()));
    fuzz::require(std::string_view(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length)) == text,
                  "accepted Base64 is canonical");
    return 0;
}
