/*
 * Pins down how a CoreError presents itself: its display text, whether it reports a source, and
 * its debug form. Errors come from the factory of each kind and go straight to the function under
 * test, with no state shared between tests.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace lekta {
namespace {

TEST(CoreError, DisplayTexts) {
    struct Case {
        CoreError error;
        // Most kinds put a prefix before the message, but invalid shows its message bare. The io
        // kind builds its text from the errno value.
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

TEST(CoreError, SourceOnlyForWrappedErrors) {
    EXPECT_TRUE(CoreError::io(EACCES).has_source());
    EXPECT_TRUE(CoreError::db("x").has_source());
    EXPECT_FALSE(CoreError::xml("x").has_source());
    EXPECT_FALSE(CoreError::invalid("x").has_source());
}

TEST(CoreError, DebugForm) {
    EXPECT_EQ(core_error_debug(CoreError::not_found("book 7")), "NotFound(\"book 7\")");
    // Quotes inside the message are escaped.
    EXPECT_EQ(core_error_debug(CoreError::invalid("say \"hi\"")), "Invalid(\"say \\\"hi\\\"\")");
    // The second argument asks for the spread form, with an indented value and a trailing comma.
    EXPECT_EQ(core_error_debug(CoreError::not_found("book 7"), true),
              "NotFound(\n    \"book 7\",\n)");
}

}  // namespace
}  // namespace lekta
