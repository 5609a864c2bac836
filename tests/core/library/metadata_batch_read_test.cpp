#include "core/library/metadata_batch_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library/book_loading.hpp"

namespace lekta {
namespace {

// Texts of every kind the listing meets: the usual object, one with every field, one that only
// the strict reader takes (the array form), cycled over a batch large enough to be spread.
std::vector<std::string> batch_texts(std::size_t count) {
    Metadata full;
    full.title = "Émile \"quoted\"";
    full.authors = {"A", "B"};
    full.series = "S";
    full.series_index = 2.5;
    full.tags = {"x"};
    full.description = "Line\nnext";
    const std::string kinds[] = {
        R"({"title":"T","authors":["A"],"identifiers":[],"tags":["t"]})",
        metadata_to_json(full),
        R"(["Array",[],null,null,null,[],null,null,[],null])",
    };
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back(kinds[i % 3] + std::string(i % 5, ' '));
    return texts;
}

CoreResult<void> read_all(const std::vector<std::string>& texts, std::vector<Metadata>& out) {
    out.assign(texts.size(), Metadata{});
    std::vector<MetadataReading> batch;
    for (std::size_t i = 0; i < texts.size(); ++i) batch.push_back({texts[i], &out[i]});
    return read_metadata_batch(batch);
}

TEST(ReadMetadataBatch, ReadsEveryTextAsItsOwnReadDoes) {
    for (std::size_t count : {std::size_t{0}, std::size_t{7}, kMetadataBatchSpreadFrom * 2 + 3}) {
        const auto texts = batch_texts(count);
        std::vector<Metadata> read;
        ASSERT_TRUE(read_all(texts, read)) << count;
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(read[i], *read_stored_metadata(texts[i])) << count << " " << i;
    }
}

// Two unreadable texts that fail with different messages: the batch fails with the message of
// the one that comes first, also when the later one sits in a part read before it finishes.
TEST(ReadMetadataBatch, FailsWithTheFirstUnreadableTextInOrder) {
    const std::string null_title = R"({"title":null,"authors":["A"],"identifiers":[],"tags":[]})";
    const std::string not_json = "not json";
    const std::size_t count = kMetadataBatchSpreadFrom * 4;
    struct Case {
        std::size_t first;
        std::size_t second;
    };
    for (const Case c : {Case{count - 1, count - 1}, Case{count / 2 + 1, count - 2}, Case{1, 2}, Case{count / 4 - 1, count / 4}}) {
        auto texts = batch_texts(count);
        texts[c.first] = null_title;
        if (c.second != c.first) texts[c.second] = not_json;
        std::vector<Metadata> read;
        const auto result = read_all(texts, read);
        ASSERT_FALSE(result) << c.first;
        const auto expected = read_stored_metadata(null_title);
        ASSERT_FALSE(expected);
        EXPECT_EQ(result.error().kind, expected.error().kind);
        EXPECT_EQ(result.error().message, expected.error().message) << c.first << " " << c.second;
    }
    ASSERT_NE(read_stored_metadata(null_title).error().message, read_stored_metadata(not_json).error().message);
}

}  // namespace
}  // namespace lekta
