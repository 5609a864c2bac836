// Mailboxes as the user types them, and the texts of a mail's header.
#include <gtest/gtest.h>

#include <clocale>

#include "app/kindle_mail/mail_header_text.hpp"
#include "app/kindle_mail/mail_message.hpp"
#include "app/kindle_mail/mailbox.hpp"

namespace lekta::app {
namespace {

// A parsed mailbox has a name and an address. A bare address or empty text before the angle
// brackets gives an empty name, not an error, so callers must expect a mailbox without one.
TEST(Mailbox, ParsesBareAddressesAndDisplayNames) {
    struct Case {
        std::string text;
        std::string name;
        std::string address;
    };
    // Outer spaces are dropped. A quoted name loses its quotes and backslash escapes, so "Ada
    // \"the\" Reader" comes out as Ada "the" Reader, and quotes are what let a name hold a comma.
    // Letters outside ASCII pass in the name and on both sides of the @.
    const std::vector<Case> accepted = {
        {"reader@example.org", "", "reader@example.org"},
        {"  reader+kindle@mail.example.org ", "", "reader+kindle@mail.example.org"},
        {"Ada Reader <ada@example.org>", "Ada Reader", "ada@example.org"},
        {"\"Reader, Ada\" <ada@example.org>", "Reader, Ada", "ada@example.org"},
        {"\"Ada \\\"the\\\" Reader\" <ada@example.org>", "Ada \"the\" Reader", "ada@example.org"},
        {"<ada@example.org>", "", "ada@example.org"},
        {"Łucja Żółw <łucja@przykład.pl>", "Łucja Żółw", "łucja@przykład.pl"},
        {"o'brien.j@example-mail.org", "", "o'brien.j@example-mail.org"},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_mailbox(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->address, c.address);
    }
    // Line breaks and other control characters never parse, so no typed text adds an SMTP
    // command or a header line.
    const std::vector<std::string> refused = {
        "", "   ", "reader", "@example.org", "reader@", "reader@@example.org", "a@b@example.org",
        "reader@example.org\r\nRCPT TO:<x@example.org>", "reader@example.org\nBcc: x@example.org", "reader@example.org\t",
        "Ada\r\n <ada@example.org>", "reader\x01@example.org", "reader@example.org\x7f",
        "reader@exa mple.org", "re ader@example.org", ".reader@example.org", "rea..der@example.org",
        "reader.@example.org", "reader@.example.org", "reader@example..org", "reader@-example.org",
        "reader@example.org.", "Ada <ada@example.org", "Ada ada@example.org>", "Ada <ada@example.org> x",
        "Ada <a<b@example.org>", "A\"da <ada@example.org>", "\"Ada <ada@example.org>",
        "\"Ada\\\" <ada@example.org>", "Ada <>", "Ada <ada@example.org>>", "reader@[127.0.0.1]",
        "\"quoted local\"@example.org", "reader@exa_mple.org", "reader\xC3@example.org",
        std::string(65, 'a') + "@example.org", "a@" + std::string(256, 'b'),
        "Ad\xC2\x85" "a <ada@example.org>",
    };
    // The long entries sit just past a limit: 65 characters before the @, where 64 is the SMTP
    // maximum, and 256 after it. The entry with \xC3 is a UTF-8 character cut short, and \xC2\x85
    // is the control character U+0085, which takes two bytes. That last literal is in two pieces
    // because the following "a" would otherwise be read as a further hex digit.
    for (const std::string& text : refused) {
        EXPECT_FALSE(parse_mailbox(text)) << text;
    }
}

TEST(MailHeaderText, QuotesOrEncodesWhatIsNotPlainAscii) {
    EXPECT_EQ(mailbox_header_text({"", "ada@example.org"}), "ada@example.org");
    // A name goes in quotes, with a backslash before each quote and backslash inside it. Without
    // the escapes the name would end at its first inner quote and the rest would be read as header
    // syntax.
    EXPECT_EQ(mailbox_header_text({"Reader, \"Ada\" \\", "ada@example.org"}),
              "\"Reader, \\\"Ada\\\" \\\\\" <ada@example.org>");
    // The six UTF-8 bytes of the name become eight base64 characters. The encoded word stands
    // without quotes, since mail readers do not decode one inside a quoted string, and the address
    // stays outside it.
    EXPECT_EQ(mailbox_header_text({"Łucja", "l@example.org"}), "=?UTF-8?B?xYF1Y2ph?= <l@example.org>");

    EXPECT_EQ(unstructured_header_text("Mr. Smith"), "Mr. Smith");
    // A tab is ASCII, yet it is encoded too, so control characters do not reach the header as they
    // are.
    EXPECT_EQ(unstructured_header_text("Tab\there"), "=?UTF-8?B?VGFiCWhlcmU=?=");
    // A long text is split between characters into encoded words of at most 75 characters.
    const std::string long_title = "Zażółć gęślą jaźń, zażółć gęślą jaźń, zażółć gęślą jaźń";
    // The wrapper takes 12 of the 75 characters, leaving 63. Base64 comes in groups of four, so a
    // word has room for 60 of them, which is 45 bytes of title.
    const std::string encoded = unstructured_header_text(long_title);
    EXPECT_NE(encoded.find("?=\r\n =?UTF-8?B?"), std::string::npos);
    std::size_t start = 0;
    // Walks the folded header one encoded word at a time. The separator is a line break and a
    // space, three characters, hence end + 3; the last word has no separator and runs to the end
    // of the text.
    while (start < encoded.size()) {
        const std::size_t end = encoded.find("\r\n ", start);
        const std::string word = encoded.substr(start, end == std::string::npos ? end : end - start);
        EXPECT_LE(word.size(), 75u);
        EXPECT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
        start = end == std::string::npos ? encoded.size() : end + 3;
    }

    EXPECT_EQ(attachment_disposition("Mr. Smith.epub"), "attachment; filename=\"Mr. Smith.epub\"");
    EXPECT_EQ(attachment_disposition("Say \"hi\".txt"), "attachment; filename=\"Say \\\"hi\\\".txt\"");
    // A name outside ASCII moves to the filename* form, where the UTF-8 bytes are percent-encoded:
    // the first letter is two bytes and gives %C5%BB. Spaces and parentheses are encoded there as
    // well, although the quoted form above leaves a space alone.
    EXPECT_EQ(attachment_disposition("Żółw (2).epub"), "attachment; filename*=UTF-8''%C5%BB%C3%B3%C5%82w%20%282%29.epub");
}

TEST(MailHeaderText, TheDateIsInEnglishWhateverTheLocale) {
    // Without the Polish locale the test would pass even if day and month names came from the C
    // library's locale, so a missing locale fails here.
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr) << "scripts/setup makes the locale pl_PL.UTF-8";
    EXPECT_EQ(rfc5322_date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(rfc5322_date(1'797'507'231), "Thu, 17 Dec 2026 11:33:51 +0000");
    // 2000 is a leap year although it is divisible by 100, so this second falls on 29 February.
    EXPECT_EQ(rfc5322_date(951'782'400), "Tue, 29 Feb 2000 00:00:00 +0000");
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

TEST(MailMessage, ContentTypesAndTheEnvelope) {
    EXPECT_EQ(attachment_content_type("Harbour.epub"), "application/epub+zip");
    EXPECT_EQ(attachment_content_type("Harbour.pdf"), "application/pdf");
    EXPECT_EQ(attachment_content_type("Harbour.txt"), "text/plain; charset=utf-8");
    // The extension is compared with its case, so EPUB in capitals falls back to plain text, just
    // like a name with no extension.
    EXPECT_EQ(attachment_content_type("Harbour.EPUB"), "text/plain; charset=utf-8");
    EXPECT_EQ(attachment_content_type("Harbour"), "text/plain; charset=utf-8");

    const std::string bytes = "book";
    // With no recipients no mail is built, and the error joins two complaints in one text.
    const auto none = build_mail({"", "me@example.org"}, {}, "Harbour", "Harbour.epub", bytes, 0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "missing destination address, invalid envelope");

    const auto mail = build_mail({"Me", "me@example.org"}, {{"", "a@kindle.com"}, {"Bee", "b@kindle.com"}},
                                 "Harbour", "Harbour.epub", bytes, 0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->reverse_path, "me@example.org");
    // The envelope takes bare addresses; display names go into the To header alone.
    EXPECT_EQ(mail->recipients, (std::vector<std::string>{"a@kindle.com", "b@kindle.com"}));
    EXPECT_EQ(mail->headers, (std::vector<std::string>{"From: \"Me\" <me@example.org>",
                                                       "To: a@kindle.com, \"Bee\" <b@kindle.com>", "Subject: Harbour",
                                                       "Date: Thu, 01 Jan 1970 00:00:00 +0000", "MIME-Version: 1.0"}));
    // Comparing the pointers shows that the bytes are not copied, so the caller must keep them
    // alive and unchanged for as long as the mail is in use.
    EXPECT_EQ(mail->attachment.bytes.data(), bytes.data()) << "the attachment points at the caller's bytes";
}

}  // namespace
}  // namespace lekta::app
