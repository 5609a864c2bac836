/*
 * Checks which addresses the webview may navigate to, under a wider rule and a stricter one for
 * the top level, and the shape of the window icon. The two navigation tests share several
 * addresses, so a change to one rule should be weighed against the other.
 */
#include <gtest/gtest.h>

#include "webview/navigation_policy.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {
namespace {

// Book pages and the two about: addresses pass here but fail at the top level. A blob: address is
// judged by the origin inside it. The ipc and asset schemes are refused as destinations, although
// the page's policy lets it load from them.
TEST(NavigationAllowed, KeepsTheWindowOnThePage) {
    for (const char* uri : {"lekta://localhost/", "lekta://localhost/index.html", "about:blank", "about:srcdoc",
                            "book://localhost/12/OEBPS/images/a.png", "blob:lekta://localhost/4f1c-9a"})
        EXPECT_TRUE(navigation_allowed(uri)) << uri;
    for (const char* uri : {"https://example.invalid/", "http://127.0.0.1:8080/", "file:///etc/passwd",
                            "ipc://localhost/list_books", "asset://localhost/%2Fetc%2Fpasswd", "lekta://other/",
                            "blob:http://example.invalid/1", "data:text/html,<p>x", "javascript:alert(1)",
                            "about:config"})
        EXPECT_FALSE(navigation_allowed(uri)) << uri;
}

// Even a book image is refused here, because showing it would replace the page itself.
TEST(NavigationAllowed, TheTopLevelOnlyEverShowsThePage) {
    for (const char* uri : {"lekta://localhost/", "lekta://localhost/index.html"})
        EXPECT_TRUE(top_level_allowed(uri)) << uri;
    for (const char* uri : {"about:blank", "about:srcdoc", "book://localhost/12/OEBPS/images/a.svg",
                            "blob:lekta://localhost/4f1c-9a", "https://example.invalid/", "lekta://other/",
                            "data:text/html,<p>x", "javascript:alert(1)"})
        EXPECT_FALSE(top_level_allowed(uri)) << uri;
}

TEST(WindowIcon, IsA32By32RgbaImage) {
    GdkPixbuf* icon = make_window_icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
    // 32 x 32 pixels of 4 bytes each make 4096 bytes, not counting any row padding.
    EXPECT_EQ(gdk_pixbuf_get_width(icon) * gdk_pixbuf_get_height(icon) * gdk_pixbuf_get_n_channels(icon), 4096);
    // The caller owns the returned reference and must release it.
    g_object_unref(icon);
}

}  // namespace
}  // namespace lekta::webview
