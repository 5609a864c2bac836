/*
 * Checks how a server description is read from JSON, written back in two layouts and held as the
 * connected server of the process. A description starts from default_server(), and keys found in
 * the text replace its fields; one bad field refuses the whole text. Repeated keys are refused or
 * resolved to the last one, as the caller chooses. The ConnectedServer tests then load server.json
 * from a temporary folder into the process-wide state, where an empty optional stands for the
 * default server.
 */
#include "app/account/account_server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../support/temp_folder.hpp"

namespace lekta::app {
namespace {

// Builds an expected server from the defaults plus the named changes. Comparing whole servers
// therefore also proves that fields a case does not mention kept their default values.
Server with(std::function<void(Server&)> change) {
    Server server = default_server();
    change(server);
    return server;
}

// These values are also what read_server gives for missing keys, so changing one changes how short
// descriptions are read. The two writing tests repeat some of them as text, such as 3 for
// storage_gb and 95 for max_file_mb, and must change along with them.
TEST(AccountServer, TheBuiltInDescription) {
    const Server server = default_server();
    // No address marks the built-in server; it is written as null in the page's JSON.
    EXPECT_FALSE(server.url);
    EXPECT_EQ(server.name, "Lekta");
    EXPECT_TRUE(server.billing);
    EXPECT_EQ(server.login, std::vector<std::string>{"email_code"});
    EXPECT_EQ(server.registration, "open");
    EXPECT_EQ(server.password_min, 0u);
    EXPECT_TRUE(server.kindle);
    EXPECT_EQ(server.storage_gb, 3u);
    EXPECT_EQ(server.max_file_mb, 95u);
    EXPECT_FALSE(server.circles);
    EXPECT_EQ(server.family_size, 0u);
}

// The match is by exact bytes: a different case or a trailing space gives no field. protocol has
// no field either, although descriptions may carry it, and is then skipped by the reader. A new
// field needs a row here and a place in both expected layouts further down.
TEST(AccountServer, MatchesTheElevenKeysExactly) {
    const struct {
        std::string_view key;
        std::optional<ServerField> field;
    } cases[] = {
        {"url", ServerField::Url},
        {"name", ServerField::Name},
        {"billing", ServerField::Billing},
        {"login", ServerField::Login},
        {"registration", ServerField::Registration},
        {"password_min", ServerField::PasswordMin},
        {"kindle", ServerField::Kindle},
        {"storage_gb", ServerField::StorageGb},
        {"max_file_mb", ServerField::MaxFileMb},
        {"circles", ServerField::Circles},
        {"family_size", ServerField::FamilySize},
        {"URL", std::nullopt},
        {"Name", std::nullopt},
        {"protocol", std::nullopt},
        {"name ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [key, field] : cases) EXPECT_EQ(match_server_field(key), field) << key;
}

// A null url means the same as a missing one. An empty login list or an empty name is a value of
// its own and replaces the default, so "login":[] gives no login methods and not the default
// email_code.
TEST(AccountServer, ReadsDescriptionsWithDefaultsForMissingKeys) {
    const struct {
        std::string text;
        Server expected;
    } cases[] = {
        {"{}", default_server()},
        {" \t\r\n{}\n ", default_server()},
        {R"({"name":"Mine"})", with([](Server& s) { s.name = "Mine"; })},
        {R"({"url":null,"name":"Mine"})", with([](Server& s) { s.name = "Mine"; })},
        {R"({"url":"https://books.example:8443/lekta"})",
         with([](Server& s) { s.url = "https://books.example:8443/lekta"; })},
        // Unknown keys are skipped whatever their value; keys differing in case are unknown.
        {R"({"protocol":1,"extra":{"a":[1,null,2.5]},"Name":"Other","NAME":null})", default_server()},
        {R"({"url":"http://127.0.0.1:9","name":"","billing":false,"login":[],"registration":"closed",)"
         R"("password_min":4294967295,"kindle":false,"storage_gb":0,"max_file_mb":4294967295,)"
         R"("circles":true,"family_size":6})",
         with([](Server& s) {
             s.url = "http://127.0.0.1:9";
             s.name = "";
             s.billing = false;
             s.login = {};
             s.registration = "closed";
             // The largest unsigned 32-bit number is still accepted; the refusing test has
             // 4294967296, one more.
             s.password_min = 4294967295u;
             s.kindle = false;
             s.storage_gb = 0;
             s.max_file_mb = 4294967295u;
             s.circles = true;
             s.family_size = 6;
         })},
        // Values the native side does not know pass through unchanged.
        {R"({"login":["password","sms","email_code"],"registration":"by-letter"})",
         with([](Server& s) {
             s.login = {"password", "sms", "email_code"};
             s.registration = "by-letter";
         })},
        // Members in any order.
        {R"({"family_size":2,"url":"u","circles":true})", with([](Server& s) {
             s.family_size = 2;
             // The reader checks that the address is a string, not that it has the form of a URL,
             // so "u" is taken as it stands.
             s.url = "u";
             s.circles = true;
         })},
    };
    for (const auto& [text, expected] : cases) {
        // None of these texts repeats a key, so both ways of treating repeated keys must give the
        // same server.
        for (auto repeated : {RepeatedServerKeys::Refuse, RepeatedServerKeys::LastCounts}) {
            const auto server = read_server(text, repeated);
            ASSERT_TRUE(server) << text << "\n  " << server.error().message;
            EXPECT_EQ(*server, expected) << text << "\n  read: " << serialize_server(*server);
        }
    }
}

// Nothing is salvaged from a broken text: {"name":"Mine",} gives an error, not a server named
// Mine. null is accepted for url alone. A byte order mark before the object and a second value
// after it are refused too, while the accepting test allows white space on both sides.
TEST(AccountServer, RefusesBrokenDescriptionsAsAWhole) {
    const std::string cases[] = {
        "",
        "   ",
        "not json",
        "{",
        R"({"name":"Mine",})",
        "{} x",
        "{}{}",
        "{} null",
        "\xEF\xBB\xBF{}",
        "[]",
        "null",
        R"("name")",
        // Whole numbers: 0..4294967295, no fraction, no exponent, no sign.
        R"({"storage_gb":-1})",
        R"({"storage_gb":4294967296})",
        R"({"password_min":18446744073709551616})",
        R"({"max_file_mb":95.0})",
        R"({"max_file_mb":9.5e1})",
        R"({"family_size":1e0})",
        R"({"family_size":"2"})",
        R"({"family_size":null})",
        R"({"family_size":true})",
        // Booleans.
        R"({"kindle":"true"})",
        R"({"kindle":1})",
        R"({"billing":null})",
        R"({"circles":[]})",
        // Texts.
        R"({"name":null})",
        R"({"name":5})",
        R"({"name":["Lekta"]})",
        R"({"registration":null})",
        R"({"registration":false})",
        // The address: a string or null only.
        R"({"url":5})",
        R"({"url":{}})",
        R"({"url":["https://a.example"]})",
        // login: an array of strings only.
        R"({"login":null})",
        R"({"login":"email_code"})",
        R"({"login":["email_code",1]})",
        R"({"login":[null]})",
        R"({"login":[["password"]]})",
        // One bad field spoils an otherwise good description.
        R"({"url":"https://a.example","name":"A","kindle":"no"})",
    };
    for (const auto& text : cases) {
        for (auto repeated : {RepeatedServerKeys::Refuse, RepeatedServerKeys::LastCounts}) {
            const auto server = read_server(text, repeated);
            // The server is written into the message just when one was wrongly read, since a
            // refused result has no value to look at.
            EXPECT_FALSE(server) << text << "\n  read: " << (server ? serialize_server(*server) : "");
        }
    }
}

// The same text goes through both modes. With LastCounts the later value replaces the earlier one
// and is not merged with it: login ["email_code"] followed by ["password"] leaves just "password".
// In the kindle case the expected false differs from the default true, which shows that the last
// value was used and the field did not merely fall back.
TEST(AccountServer, ARepeatedKeyIsRefusedInTheFileAndTakenLastInAnAnswer) {
    const struct {
        std::string text;
        Server last_counts;
    } cases[] = {
        {R"({"login":["email_code"],"name":"A","login":["password"]})", with([](Server& s) {
             s.login = {"password"};
             s.name = "A";
         })},
        // Only the last occurrence is looked at: an earlier one of the wrong type is gone.
        {R"({"kindle":"yes","kindle":false})", with([](Server& s) { s.kindle = false; })},
        {R"({"url":"https://a.example","url":null})", default_server()},
        // Unknown keys repeated are still repeated keys of the object.
        {R"({"protocol":1,"protocol":1})", default_server()},
    };
    for (const auto& [text, last_counts] : cases) {
        const auto refused = read_server(text, RepeatedServerKeys::Refuse);
        // Must stop the test here, because error() may be read just when no server came back.
        ASSERT_FALSE(refused) << text;
        EXPECT_NE(refused.error().message.find("duplicate field"), std::string::npos) << refused.error().message;

        const auto taken = read_server(text, RepeatedServerKeys::LastCounts);
        ASSERT_TRUE(taken) << text << "\n  " << taken.error().message;
        EXPECT_EQ(*taken, last_counts) << text;
    }
    // The last occurrence still has to be right.
    EXPECT_FALSE(read_server(R"({"kindle":false,"kindle":"yes"})", RepeatedServerKeys::LastCounts));
}

// Covers a description that is already part of a parsed JSON value. The caller chooses the
// treatment of repeated keys when parsing, so read_server_value has no such argument and still
// takes the last name, "Home shelf".
TEST(AccountServer, ReadsAValueAlreadyParsedAsGenericJson) {
    const std::string text = R"({"protocol":1,"name":"Shelf","name":"Home shelf","storage_gb":50})";
    JsonReadOptions generic;
    // Without this the repeated name would fail in read_json, before read_server_value is reached.
    generic.refuse_duplicate_keys = false;
    const auto value = read_json(text, generic);
    ASSERT_TRUE(value);
    // The source text goes in beside the value, and it has to be the text the value was parsed
    // from.
    const auto server = read_server_value(*value, text);
    ASSERT_TRUE(server) << server.error().message;
    EXPECT_EQ(*server, with([](Server& s) {
                  s.name = "Home shelf";
                  s.storage_gb = 50;
              }));

    const std::string bad = R"({"protocol":1,"storage_gb":-3})";
    const auto bad_value = read_json(bad, generic);
    // -3 is good JSON, so parsing succeeds; the refusal has to come from the field check that
    // follows.
    ASSERT_TRUE(bad_value);
    const auto refused = read_server_value(*bad_value, bad);
    ASSERT_FALSE(refused);
    // Even with the parsing long done, the error has to tell where in the text the bad value
    // stands.
    EXPECT_NE(refused.error().message.find("line 1, column"), std::string::npos) << refused.error().message;
}

// The page gets one line with the keys in a fixed order and each field present, defaults included.
// The text is compared exactly and then read back, so the writer and the reader cannot drift apart
// in a key name or an escape.
TEST(AccountServer, WritesCompactJsonForThePage) {
    const struct {
        Server server;
        std::string json;
    } cases[] = {
        {default_server(),
         R"({"url":null,"name":"Lekta","billing":true,"login":["email_code"],"registration":"open",)"
         R"("password_min":0,"kindle":true,"storage_gb":3,"max_file_mb":95,"circles":false,"family_size":0})"},
        {with([](Server& s) {
             s.url = "https://books.example/a";
             s.name = "Quote \" back\\slash\ttab \x01 caf\xC3\xA9";
             s.billing = false;
             s.login = {};
             s.registration = "invite";
             s.password_min = 4294967295u;
             s.kindle = false;
             s.storage_gb = 0;
             s.max_file_mb = 1;
             s.circles = true;
             s.family_size = 6;
         }),
         R"({"url":"https://books.example/a","name":"Quote \" back\\slash\ttab \u0001 caf)"
         "\xC3\xA9"
         R"(","billing":false,"login":[],"registration":"invite","password_min":4294967295,)"
         R"("kindle":false,"storage_gb":0,"max_file_mb":1,"circles":true,"family_size":6})"},
    };
    for (const auto& [server, json] : cases) {
        EXPECT_EQ(serialize_server(server), json);
        // Called without a choice for repeated keys, so this also runs the default of that
        // argument.
        const auto back = read_server(json);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, server);
    }
}

// The layout for server.json: two spaces for each level, one list element to a line, and no line
// break after the closing brace. An empty login list stays [] on its own line and is not opened
// up.
TEST(AccountServer, WritesTheServerFileLaidOut) {
    const struct {
        Server server;
        std::string text;
    } cases[] = {
        {with([](Server& s) {
             s.url = "https://books.example:8443/lekta";
             s.name = "Home \"shelf\"";
             s.login = {"email_code", "password"};
             s.password_min = 12;
             s.circles = true;
             s.family_size = 6;
         }),
         "{\n"
         "  \"url\": \"https://books.example:8443/lekta\",\n"
         "  \"name\": \"Home \\\"shelf\\\"\",\n"
         "  \"billing\": true,\n"
         "  \"login\": [\n"
         "    \"email_code\",\n"
         "    \"password\"\n"
         "  ],\n"
         "  \"registration\": \"open\",\n"
         "  \"password_min\": 12,\n"
         "  \"kindle\": true,\n"
         "  \"storage_gb\": 3,\n"
         "  \"max_file_mb\": 95,\n"
         "  \"circles\": true,\n"
         "  \"family_size\": 6\n"
         "}"},
        {with([](Server& s) {
             s.url = "http://127.0.0.1:8080";
             s.login = {};
             s.billing = false;
             s.kindle = false;
             s.storage_gb = 4294967295u;
         }),
         "{\n"
         "  \"url\": \"http://127.0.0.1:8080\",\n"
         "  \"name\": \"Lekta\",\n"
         "  \"billing\": false,\n"
         "  \"login\": [],\n"
         "  \"registration\": \"open\",\n"
         "  \"password_min\": 0,\n"
         "  \"kindle\": false,\n"
         "  \"storage_gb\": 4294967295,\n"
         "  \"max_file_mb\": 95,\n"
         "  \"circles\": false,\n"
         "  \"family_size\": 0\n"
         "}"},
    };
    for (const auto& [server, text] : cases) {
        EXPECT_EQ(server_file_text(server), text);
        // The text written on connecting is what a later start has to read, so the layout is worth
        // nothing unless it gives back an equal server.
        const auto back = read_server(text);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, server);
    }
}

// The connected server outlives a single test, while the folder is made anew for each one. It is
// therefore cleared on both sides of a test: before, so that nothing left over passes for a loaded
// server, and after, so that other tests in the same process begin with the default.
class ConnectedServer : public ::testing::Test {
protected:
    void SetUp() override { set_connected_server(std::nullopt); }
    void TearDown() override { set_connected_server(std::nullopt); }

    void write_server_file(const std::string& text) {
        // Opening the file drops its earlier content, and the stream closes on return, so a load
        // right afterwards sees the whole new text.
        std::ofstream out(folder_ / "server.json", std::ios::binary);
        out << text;
    }
    // Reads the raw bytes, so that even a change of white space in the file would show. A file
    // that cannot be opened reads as empty text.
    std::string server_file() const {
        std::ifstream in(folder_ / "server.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    testing::TempFolder folder_;
};

// connected_server() hands out a copy. Changing its name to "Changed" must leave the shared one at
// "Mine"; a change takes effect just through set_connected_server.
TEST_F(ConnectedServer, SetAndCopied) {
    EXPECT_FALSE(connected_server());
    const Server mine = with([](Server& s) {
        s.url = "https://books.example";
        s.name = "Mine";
    });
    set_connected_server(mine);
    auto copy = connected_server();
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, mine);
    copy->name = "Changed";
    EXPECT_EQ(connected_server()->name, "Mine");
    set_connected_server(std::nullopt);
    EXPECT_FALSE(connected_server());
}

// Missing keys take their defaults here too, and the unknown protocol key does no harm.
TEST_F(ConnectedServer, StartsWithTheServerOfTheFileAsRead) {
    const std::string text = R"({"url":"http://127.0.0.1:4000/base","name":"Mine","storage_gb":10,"protocol":1})";
    write_server_file(text);
    set_connected_server(std::nullopt);
    load_connected_server(folder_.path());
    const auto server = connected_server();
    ASSERT_TRUE(server);
    EXPECT_EQ(*server, with([](Server& s) {
                  s.url = "http://127.0.0.1:4000/base";
                  s.name = "Mine";
                  s.storage_gb = 10;
              }));
    // Loading must not write the file anew. The unknown protocol key would be lost that way, since
    // a Server has no place for it.
    EXPECT_EQ(server_file(), text);

    // The file written on connecting reads back as the same description.
    const Server pretty = with([](Server& s) {
        s.url = "https://books.example";
        s.login = {"password"};
    });
    write_server_file(server_file_text(pretty));
    // There is no reset since the first load, so this one also has to replace a server that is
    // already connected.
    load_connected_server(folder_.path());
    EXPECT_EQ(connected_server(), pretty);
}

// Loading is stricter than reading: {"name":"Mine"} is a good description for read_server, but
// without an address there is nothing to connect to, so the default server stays. The doubled
// login shows that repeated keys in the file are refused, not settled by the last one.
TEST_F(ConnectedServer, KeepsTheDefaultServerForAFileItCannotUse) {
    const std::string cases[] = {
        "",
        "not json",
        R"({"url":"https://a.example"} trailing)",
        R"({"url":"https://a.example","storage_gb":"3"})",
        R"({"url":"https://a.example","login":["email_code"],"login":["password"]})",
        R"({"url":null,"name":"Mine"})",
        R"({"name":"Mine"})",
        R"(["https://a.example"])",
    };
    for (const auto& text : cases) {
        // Cleared for each text, so that one which wrongly connects does not make the following
        // ones fail as well.
        set_connected_server(std::nullopt);
        write_server_file(text);
        load_connected_server(folder_.path());
        EXPECT_FALSE(connected_server()) << text;
        EXPECT_EQ(server_file(), text) << "the file stays as it was";
    }
}

// Three ways of having no file to read: none in the folder, a directory in its place, and no
// folder at all. In each of them the load returns normally and leaves the default server. It also
// creates nothing and removes nothing on the way.
TEST_F(ConnectedServer, KeepsTheDefaultServerWithoutAReadableFile) {
    load_connected_server(folder_.path());
    EXPECT_FALSE(connected_server());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "server.json"));

    // The name now exists but cannot be read as a file, so a check for existence alone would not
    // be enough.
    std::filesystem::create_directory(folder_ / "server.json");
    load_connected_server(folder_.path());
    EXPECT_FALSE(connected_server());
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "server.json"));

    load_connected_server(folder_ / "missing-folder");
    EXPECT_FALSE(connected_server());
}

}  // namespace
}  // namespace lekta::app
