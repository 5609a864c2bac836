/*
 * Fixes the exact texts of CoreError in its display form and its debug form, and which errors
 * report a source. The expected strings are compared whole, so a change in wording, quoting or
 * layout shows up here.
 */
#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "core/base/error.hpp"

namespace lekta {
namespace {

// Each kind puts its own prefix before the text, except invalid, whose text is shown alone.
TEST(CoreError, DisplayTexts) {
    struct Case {
        CoreError error;
        const char* display;
    } cases[] = {
        {CoreError::io(ENOENT), "io error: No such file or directory (os error 2)"},
        {CoreError::db("UNIQUE constraint failed: files.sha256"),
         "database error: UNIQUE constraint failed: files.sha256"},
        {CoreError::zip("specified file not found in archive"),
         "archive error: specified file not found in archive"},
        {CoreError::xml("unexpected end of input"), "xml error: unexpected end of input"},
        {CoreError::json("expected value"), "json error: expected value"},
        {CoreError::unsupported("epub"), "unsupported format: epub"},
        {CoreError::not_found("book 7"), "not found: book 7"},
        {CoreError::invalid("Rating must be between 1 and 5"), "Rating must be between 1 and 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(core_error_display(c.error), c.display);
}

// Of the kinds tried here, io and db report a source, while xml and invalid do not, although the
// display text of xml has a prefix too.
TEST(CoreError, SourceOnlyForWrappedErrors) {
    EXPECT_TRUE(CoreError::io(EACCES).has_source());
    EXPECT_TRUE(CoreError::db("x").has_source());
    EXPECT_FALSE(CoreError::xml("x").has_source());
    EXPECT_FALSE(CoreError::invalid("x").has_source());
}

TEST(CoreError, IoTextComesFromErrno) {
    // A portable error code gives the same text and number as a raw errno value would.
    EXPECT_EQ(core_error_display(CoreError::io(std::make_error_code(std::errc::permission_denied))),
              "io error: Permission denied (os error 13)");
    // An io error made from a message has no errno, so the "(os error N)" ending is absent, but it
    // still counts as having a source.
    const CoreError custom = CoreError::io_message("stream did not contain valid UTF-8");
    EXPECT_EQ(core_error_display(custom), "io error: stream did not contain valid UTF-8");
    EXPECT_TRUE(custom.has_source());
    EXPECT_EQ(core_error_debug(CoreError::io(ENOENT)),
              "Io(Os { code: 2, message: \"No such file or directory\" })");
    EXPECT_EQ(core_error_debug(custom), "Io(Custom { message: \"stream did not contain valid UTF-8\" })");
}

TEST(CoreError, DebugForm) {
    EXPECT_EQ(core_error_debug(CoreError::not_found("book 7")), "NotFound(\"book 7\")");
    EXPECT_EQ(core_error_debug(CoreError::invalid("say \"hi\"")), "Invalid(\"say \\\"hi\\\"\")");
    // The second argument asks for the form spread over lines, with four spaces of indentation and
    // a comma after the value.
    EXPECT_EQ(core_error_debug(CoreError::not_found("book 7"), true),
              "NotFound(\n    \"book 7\",\n)");
}

}  // namespace
}  // namespace lekta
