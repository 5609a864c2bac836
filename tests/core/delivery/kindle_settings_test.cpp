#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/delivery/kindle_settings.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using testing::TempFolder;
using testing::write_whole_file;

TEST(KindleSettings, MissingDamagedAndUnreadableFiles) {
    TempFolder folder;
    auto missing = read_kindle_settings(folder.path());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, KindleSettings{});
    EXPECT_FALSE(missing->reader);

    struct Case {
        std::string text;
        std::string expected;  // the beginning of the error, or "" for a read
    };
    const std::vector<Case> cases = {
        {R"({"method":"email"})", ""},
        {R"({"reader":"kindle"})", "The Kindle settings (kindle.json) are damaged: missing field `method`"},
        {R"({"method":"app","method":"app"})", "The Kindle settings (kindle.json) are damaged: duplicate field `method`"},
        {R"({"method":"App"})", "The Kindle settings (kindle.json) are damaged: unknown variant `App`, expected one of `app`, `lekta`, `email`"},
        {R"({"method":"email","mail":{"kindle":[],"from":"f","host":"h","username":"u"}})",
         "The Kindle settings (kindle.json) are damaged: missing field `port`"},
        {R"({"method":"email","mail":{"kindle":[],"from":"f","host":"h","port":70000,"username":"u"}})",
         "The Kindle settings (kindle.json) are damaged: "},
        {R"({"method":"app","lekta":null})", "The Kindle settings (kindle.json) are damaged: "},
        {"", "The Kindle settings (kindle.json) are damaged: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_whole_file(folder / "kindle.json", c.text);
        auto read = read_kindle_settings(folder.path());
        if (c.expected.empty()) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->reader, ReaderKind::kindle);  // a missing "reader" is a Kindle
        } else {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().starts_with(c.expected)) << read.error();
        }
    }
    std::filesystem::remove(folder / "kindle.json");
    std::filesystem::create_directory(folder / "kindle.json");
    auto unreadable = read_kindle_settings(folder.path());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "The Kindle settings could not be read: Is a directory (os error 21)");
}

TEST(KindleSettings, WrittenTextReadsBackEqual) {
    EXPECT_EQ(serialize_kindle_settings(KindleSettings{}),
              "{\n  \"reader\": null,\n  \"drive\": null,\n  \"method\": \"app\",\n  \"mail\": null,\n  \"lekta\": []\n}");
    KindleSettings full;
    full.reader = ReaderKind::pocketbook;
    full.drive = "My \"Reader\" \\ Łódź";
    full.method = DeliveryMethod::email;
    full.mail = MailSettings{{"a@kindle.com", "b@kindle.com"}, "me@example.org", "smtp.example.org", 0, "me"};
    full.lekta = {"c@kindle.com"};
    for (const KindleSettings& settings : {KindleSettings{}, full}) {
        auto read = parse_kindle_settings(serialize_kindle_settings(settings));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, settings);
    }
}

}  // namespace
}  // namespace lekta
