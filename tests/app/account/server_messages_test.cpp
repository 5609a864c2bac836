/*
 * Compares the texts shown for server refusals and failed requests with their exact wording. The
 * message functions take no server as an argument: they read the connected server, a setting
 * shared by the whole process, when they are called. The tests therefore set or clear it first and
 * then ask for the text. Some texts are the same in both states; the others name Lekta's server by
 * default and just "the server" once one is connected.
 */
#include "app/account/server_messages.hpp"

#include <gtest/gtest.h>

#include "app/account/account_server.hpp"

namespace lekta::app {
namespace {

// The forms are chosen by the connected server at the moment a message is made.
class ServerMessages : public ::testing::Test {
protected:
    // Both tests end with a server connected, and the setting outlives the fixture. Without this
    // reset the next test would start with the wrong wording.
    void TearDown() override { set_connected_server(std::nullopt); }
    static void connect() {
        // Starting from the default server keeps its other fields valid; only the address is
        // changed.
        Server mine = default_server();
        mine.url = "http://127.0.0.1:9";
        set_connected_server(mine);
    }
};

TEST_F(ServerMessages, KnownCodesReadTheSameOnEveryServer) {
    const struct {
        std::string_view code;
        std::string_view text;
    } cases[] = {
        {"session", "You have been logged out. Log in again in the settings."},
        {"damaged", "The file was damaged on its way. Try again"},
        {"too_large", "is larger than 28 MB, the most Lekta can deliver. Amazon's app takes larger books."},
        {"billing", "The payment page is not available right now. Try again in a while."},
        {"billing_missing", "The payment page is not available right now. Try again in a while."},
        {"billing_not_set_up", "The payment page is not available right now. Try again in a while."},
        {"already_subscribed", "Your Lekta Account is already active."},
        {"name", "Give it a name, up to 60 characters."},
        {"not_active", "Your Lekta Account is not active."},
        {"owner", "You started this circle, so you cannot leave it. End it instead."},
        {"full", "Lekta's email has reached its limit for today. Try again tomorrow, or choose another way to send "
                 "books in the Kindle settings."},
        {"yours", "You have this book already."},
        {"weak_password", "That password is too short."},
    };
    // The unconnected pass has to come first, since nothing inside the loop disconnects again. It
    // relies on no server being connected when the test starts.
    for (bool connected : {false, true}) {
        if (connected) connect();
        for (const auto& [code, text] : cases) EXPECT_EQ(refusal_message(code), text) << code;
    }
    // Other code compares errors with this constant, so it has to stay equal to the text for the
    // code "session".
    EXPECT_EQ(refusal_message("session"), kLoggedOutText);
}

TEST_F(ServerMessages, EveryOtherTextInBothForms) {
    // The first member is the code handed to refusal_message. An unknown code is put in the
    // brackets unchanged, even when it is empty. The storage_full row differs in more than the
    // server's name: only the default form gives a size.
    const struct {
        std::string made;
        std::string_view on_default;
        std::string_view on_connected;
    } cases[] = {
        {"unknown", "Lekta's server did not accept this (unknown).", "The server did not accept this (unknown)."},
        {"", "Lekta's server did not accept this ().", "The server did not accept this ()."},
        {"500", "Lekta's server did not accept this (500).", "The server did not accept this (500)."},
        // Codes are compared whole and exactly.
        {"Session", "Lekta's server did not accept this (Session).", "The server did not accept this (Session)."},
        {"session ", "Lekta's server did not accept this (session ).", "The server did not accept this (session )."},
        {"storage_full", "Your 3 GB are full. The newest files stay on this device only.",
         "The server has no more space for you. The newest files stay on this device only."},
    };
    for (const auto& [code, on_default, on_connected] : cases) {
        // Set again for each row, because the row before it left a server connected.
        set_connected_server(std::nullopt);
        EXPECT_EQ(refusal_message(code), on_default);
        connect();
        EXPECT_EQ(refusal_message(code), on_connected);
    }

    // The loop ends connected, so the default has to come back before the four default texts are
    // compared.
    set_connected_server(std::nullopt);
    // The same text as for the code "storage_full", reached here without a code.
    EXPECT_EQ(storage_full_message(), "Your 3 GB are full. The newest files stay on this device only.");
    EXPECT_EQ(unreachable_message("Couldn't connect"), "Lekta's server could not be reached: Couldn't connect");
    EXPECT_EQ(unreachable_io_message("broken"), "Lekta's server could not be reached: broken");
    EXPECT_EQ(nonsense_answer_message("no session"), "Lekta's server gave an answer that makes no sense: no session");
    connect();
    EXPECT_EQ(storage_full_message(), "The server has no more space for you. The newest files stay on this device only.");
    EXPECT_EQ(unreachable_message("Couldn't connect"), "The server could not be reached: Couldn't connect");
    EXPECT_EQ(unreachable_io_message("broken"), "The server could not be reached: broken");
    EXPECT_EQ(nonsense_answer_message("no session"), "The server gave an answer that makes no sense: no session");
}

}  // namespace
}  // namespace lekta::app
