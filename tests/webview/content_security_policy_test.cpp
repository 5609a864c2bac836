/*
 * Pins the three content security policies character for character, so changing a source list
 * means changing the expected text here as well. Which page policy a build serves is checked by
 * address, against the same functions whose text is compared.
 */
#include <gtest/gtest.h>

#include "webview/content_security_policy.hpp"

namespace lekta::webview {
namespace {

TEST(ContentSecurityPolicy, ProductionAdmitsOnlyThePageAndItsSchemes) {
    EXPECT_EQ(production_policy(),
              "default-src 'self' ipc: http://ipc.localhost; "
              "img-src 'self' asset: http://asset.localhost book: http://book.localhost data:; "
              "style-src 'self' 'unsafe-inline' book: http://book.localhost; "
              "font-src 'self' book: http://book.localhost data:; "
              "object-src 'none'; base-uri book: http://book.localhost; form-action 'none'");
    EXPECT_EQ(production_policy().size(), 314u);
}

// Without a script-src, production scripts fall under default-src, which admits neither inline
// code nor eval; development adds both.
TEST(ContentSecurityPolicy, DevelopmentAddsTheServerSocketAndScriptSources) {
    EXPECT_EQ(development_policy(),
              "default-src 'self' ipc: http://ipc.localhost ws://localhost:1420; "
              "img-src 'self' asset: http://asset.localhost book: http://book.localhost data:; "
              "style-src 'self' 'unsafe-inline' book: http://book.localhost; "
              "font-src 'self' book: http://book.localhost data:; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
              "object-src 'none'; base-uri book: http://book.localhost; form-action 'none'");
    EXPECT_EQ(development_policy().size(), 383u);
}

// A bare sandbox grants no exceptions, so scripts stay off and the document gets an opaque origin.
TEST(ContentSecurityPolicy, BookResourcesAreSandboxedAndReachOnlyTheBook) {
    EXPECT_EQ(book_resource_policy(),
              "sandbox; default-src 'none'; style-src 'unsafe-inline' book:; img-src book: data:; font-src book:");
}

TEST(ContentSecurityPolicy, ThisBuildServesTheProductionPolicy) {
#ifndef LEKTA_DEV_PAGE
    EXPECT_EQ(&page_policy(), &production_policy());
#else
    EXPECT_EQ(&page_policy(), &development_policy());
#endif
}

}  // namespace
}  // namespace lekta::webview
