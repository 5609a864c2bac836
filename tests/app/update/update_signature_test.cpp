/*
 * Checks the reading of minisign keys and signatures and the verification of data against them.
 * ReleaseSigner makes genuine signatures in both forms, and the tests then alter the data, the
 * comment or the key id and expect a refusal with a fixed text. Keys and signatures travel as the
 * base64 of a whole minisign file, so the helpers here take such a file apart into lines and put
 * it together again.
 */
#include "app/update/update_signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_release_server.hpp"

namespace lekta::app {
namespace {

using testing::ReleaseSigner;
using testing::from_base64;
using testing::to_base64;

// Only lines closed by a newline are returned; text after the last newline is dropped. For text
// that ends in a newline, joined gives back exactly the same text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs the steps in order and returns the first error: key, then signature, then the check itself.
// A bad key therefore hides a bad signature.
std::expected<void, std::string> verify(const std::string& data, const std::string& signature_base64,
                                        const std::string& key_base64) {
    auto key = MinisignPublicKey::from_base64_file(key_base64);
    if (!key) return std::unexpected(key.error());
    auto signature = MinisignSignature::from_base64_file(signature_base64);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign(bytes_of(data), *signature, *key);
}

class UpdateSignature : public ::testing::Test {
protected:
    ReleaseSigner signer;
    const std::string package = "#!/bin/sh\necho new version\n";
};

TEST_F(UpdateSignature, AcceptsBothFormsThatMinisignMakes) {
    const std::string key = signer.public_key();
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature = signer.sign(package, legacy);
        const auto parsed = MinisignSignature::from_base64_file(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        // The form is read from the signature itself, so the caller of verify_minisign does not
        // have to say which one it has.
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "lekta release");
        EXPECT_TRUE(verify(package, signature, key));
    }
}

TEST_F(UpdateSignature, RefusesTamperedDataAndTamperedComments) {
    const std::string key = signer.public_key();
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature = signer.sign(package, legacy);
        std::string tampered = package;
        // Flips one bit and keeps the length: the "b" of "/bin" becomes "c".
        tampered[3] ^= 1;
        EXPECT_EQ(verify(tampered, signature, key).error(), "The signature verification failed");
        EXPECT_EQ(verify(package + "\n", signature, key).error(), "The signature verification failed");

        // The trusted comment is covered by the global signature.
        std::string changed = from_base64(signature);
        // Both comments are 13 characters long and the signature over the package is left as it
        // was, so only the check of the global signature can refuse this.
        changed.replace(changed.find("lekta release"), 13, "lekta relapse");
        EXPECT_EQ(verify(package, to_base64(changed), key).error(), "The signature verification failed");
    }
}

TEST_F(UpdateSignature, RefusesASignatureOfAnotherKey) {
    ReleaseSigner other;
    const auto mine = MinisignPublicKey::from_base64_file(signer.public_key());
    const auto theirs = MinisignPublicKey::from_base64_file(other.public_key());
    ASSERT_TRUE(mine && theirs);
    // A different key id is reported with both ids, which tells a wrong key apart from damaged
    // data.
    const auto result = verify(package, other.sign(package), signer.public_key());
    EXPECT_EQ(result.error(), "The release was signed with another key (key id " + key_id_text(theirs->key_id) +
                                  ", expected " + key_id_text(mine->key_id) + ")");

    // Our key id in front of another key's signature is still refused.
    std::vector<std::string> signature_lines = lines_of(from_base64(other.sign(package)));
    // The second line of each file is the base64 of two algorithm bytes, eight bytes of key id and
    // then the key or signature.
    const std::vector<std::string> key_lines = lines_of(from_base64(signer.public_key()));
    std::string raw_signature = from_base64(signature_lines[1]);
    // Puts our key id over theirs, at offset 2 for 8 bytes. The ids now agree, so the refusal has
    // to come from the signature check.
    raw_signature.replace(2, 8, from_base64(key_lines[1]).substr(2, 8));
    signature_lines[1] = to_base64(raw_signature);
    EXPECT_EQ(verify(package, to_base64(joined(signature_lines)), signer.public_key()).error(),
              "The signature verification failed");
}

TEST(UpdateSignatureFormat, RefusesTextsThatAreNotMinisignFiles) {
    // The cases fail at different depths: not base64, a missing second line, and a second line too
    // short to hold a key or not a key at all.
    for (const std::string& key : {std::string(), std::string("not base64!"), to_base64("untrusted comment: x\n"),
                                  to_base64("untrusted comment: x\nRWQ=\n"), to_base64("hello\nworld\n")}) {
        EXPECT_EQ(MinisignPublicKey::from_base64_file(key).error(),
                  "the update public key is not a minisign public key")
            << key;
    }
    // The last case has the four lines of a real signature file, but none of them holds a
    // signature.
    for (const std::string& signature : {std::string(), std::string("%%%"), to_base64("untrusted comment: x\n"),
                                        to_base64("a\nb\nc\nd\n")}) {
        EXPECT_EQ(MinisignSignature::from_base64_file(signature).error(),
                  "the release signature is not a minisign signature")
            << signature;
    }
}

}  // namespace
}  // namespace lekta::app
