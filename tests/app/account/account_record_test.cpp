/*
 * Runs account answers through read_account and, where that succeeds, through write_account into a
 * JsonWriter. The accepting cases compare the written text exactly, so they pin the key order and
 * the explicit nulls as well as the values. The refusing cases ask just that no account comes back
 * and leave the wording of the error open.
 */
#include "app/account/account_record.hpp"

#include <gtest/gtest.h>

namespace lekta::app {
namespace {

// Gives the writer's raw text for the comparison. Parsing it again would hide a changed key order
// or a null that was left out.
std::string page_json(const Account& account) {
    JsonWriter out;
    write_account(out, account);
    return out.take();
}

// Keys may arrive in another order, and unknown ones such as extra, flag and nested are dropped;
// the page gets email, plan, deletes, customer, devices in that order. A missing plan or deletes
// is written as null, just like an explicit null. The times reach both ends of a signed 64-bit
// number and must come back digit for digit.
TEST(AccountRecord, ReadsAnswersIntoThePagesForm) {
    const struct {
        std::string answer;
        std::string page;
    } cases[] = {
        {R"({"email":"a@b.c","customer":false,"devices":[]})",
         R"({"email":"a@b.c","plan":null,"deletes":null,"customer":false,"devices":[]})"},
        {R"({"devices":[{"current":true,"seen":-5,"name":"Desk","id":"d1","extra":1}],"customer":true,)"
         R"("deletes":1700000000,"plan":{"late":true,"ends":false,"until":9223372036854775807},)"
         R"("email":"x@y.z","flag":true,"nested":{"k":[1,2.5]}})",
         R"({"email":"x@y.z","plan":{"until":9223372036854775807,"ends":false,"late":true},"deletes":1700000000,)"
         R"("customer":true,"devices":[{"id":"d1","name":"Desk","seen":-5,"current":true}]})"},
        {R"({"email":"","plan":null,"deletes":null,"customer":false,"devices":[)"
         R"({"id":"a","name":"","seen":0,"current":false},{"id":"b","name":"N","seen":-9223372036854775808,"current":true}]})",
         R"({"email":"","plan":null,"deletes":null,"customer":false,"devices":[)"
         R"({"id":"a","name":"","seen":0,"current":false},{"id":"b","name":"N","seen":-9223372036854775808,"current":true}]})"},
    };
    for (const auto& [answer, page] : cases) {
        const auto account = read_account(answer);
        ASSERT_TRUE(account) << answer << "\n  " << account.error().message;
        EXPECT_EQ(page_json(*account), page);
    }
}

// email, customer and devices must be present and not null. plan and deletes may be missing, but a
// plan that is there needs its three members. Numbers are judged as written: 1.0 and 1e9 are
// refused although their values are whole, and 9223372036854775808 is one above the signed 64-bit
// maximum.
TEST(AccountRecord, RefusesAnswersThatDoNotFit) {
    const std::string cases[] = {
        "",
        "null",
        "[]",
        R"({"email":"a","customer":false,"devices":[]} x)",
        R"({"customer":false,"devices":[]})",
        R"({"email":"a","devices":[]})",
        R"({"email":"a","customer":false})",
        R"({"email":null,"customer":false,"devices":[]})",
        R"({"email":"a","customer":null,"devices":[]})",
        R"({"email":"a","customer":false,"devices":null})",
        R"({"email":"a","email":"b","customer":false,"devices":[]})",
        R"({"email":"a","customer":false,"devices":[],"plan":{"until":1,"ends":false}})",
        R"({"email":"a","customer":false,"devices":[],"plan":{"until":1.0,"ends":false,"late":false}})",
        R"({"email":"a","customer":false,"devices":[],"plan":{"until":1,"until":2,"ends":false,"late":false}})",
        R"({"email":"a","customer":false,"devices":[],"plan":"none"})",
        R"({"email":"a","customer":false,"devices":[],"deletes":1e9})",
        R"({"email":"a","customer":false,"devices":[],"deletes":9223372036854775808})",
        R"({"email":"a","customer":false,"devices":[{"id":"d","name":"n","seen":1.5,"current":true}]})",
        R"({"email":"a","customer":false,"devices":[{"id":"d","name":"n","current":true}]})",
        R"({"email":"a","customer":false,"devices":[{"id":"d","name":null,"seen":1,"current":true}]})",
        R"({"email":"a","customer":false,"devices":[null]})",
        R"({"email":"a","customer":"no","devices":[]})",
    };
    for (const auto& answer : cases) EXPECT_FALSE(read_account(answer)) << answer;
}

}  // namespace
}  // namespace lekta::app
