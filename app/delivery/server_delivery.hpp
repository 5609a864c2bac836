#pragma once

// Delivery through the account server: one book file uploaded to /v1/send, which the server
// mails to the user's Kindles from its own sender address, and the account's delivery state
// from /v1/sender. Both run on the blocking pool and hold no lock during the request.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_writer.hpp"

namespace lekta::app {

// The largest file that is uploaded: 28 MiB.
inline constexpr std::uintmax_t kLargestDelivery = 29'360'128;

// The answer of /v1/sender: the address the server mails from (the user approves it at
// Amazon), and the server's own figures, passed through as they are.
struct Delivery {
    std::string sender;
    bool subscribed = false;
    std::uint32_t free = 0;
    std::uint32_t left = 0;
    bool operator==(const Delivery&) const = default;
};

// Reads the JSON text of a /v1/sender answer: `sender` required, the others default to false
// and 0, unknown members skipped, a member given twice refused. The error is the reason.
std::expected<Delivery, std::string> read_delivery(std::string_view text);

// {"sender", "subscribed", "free", "left"} in that order.
void write_delivery(JsonWriter& out, const Delivery& delivery);

// Every byte but the ASCII letters and digits as "%" and two upper-case hexadecimal digits.
std::string percent_encode_name(std::string_view name);

// Uploads the file to the server in use for the Kindle addresses, with the test header when
// `test` is set. Errors are the user's texts: the address rule's, the keychain's, "the book
// has no usable file name", the file system's, the 28 MB text, or the account client's texts
// for the answer; a logged-out answer forgets the stored session.
std::expected<void, std::string> deliver_through_server(const std::vector<std::string>& addresses,
                                                        const std::filesystem::path& file, bool test);

// The account's delivery state from the server in use, with the same texts for failures.
std::expected<Delivery, std::string> kindle_delivery_blocking();

}  // namespace lekta::app
