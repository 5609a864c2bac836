// With a session bus address that leads nowhere, the secret store cannot be reached.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/kindle_mail/book_mail.hpp"
#include "app/kindle_mail/mail_password.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

// Before libsecret first looks for the bus.
const bool bus_leads_nowhere = ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lekta-test-bus", 1) == 0;

TEST(MailKeychainUnavailable, TheEntryCannotBeOpened) {
    ASSERT_TRUE(bus_leads_nowhere);
    const MailSettings mail{.kindle = {"a@kindle.com"}, .from = "me@example.org", .host = "127.0.0.1", .port = 465,
                            .username = "me"};
    const std::string head = "The keychain is unavailable: ";
    const auto entry = mail_password_entry(mail);
    ASSERT_FALSE(entry);
    EXPECT_TRUE(entry.error().starts_with(head) && entry.error().size() > head.size()) << entry.error();
    EXPECT_EQ(read_mail_password(mail).error(), entry.error());

    // Mailing stops there, before any connection (nothing listens on this port anyway).
    testing::TempFolder folder;
    const std::filesystem::path book = folder / "Harbour.epub";
    testing::write_whole_file(book, "book");
    EXPECT_EQ(mail_book_file(mail, book).error(), entry.error());
}

}  // namespace
}  // namespace lekta::app
