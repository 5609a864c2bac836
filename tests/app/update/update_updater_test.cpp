/*
 * Runs the Updater against a local HTTPS server, from fetching the manifest to a verified package.
 * A test publishes a release with publish, calls check, which reads only the manifest, and hands
 * the found release to download, which fetches the package and verifies its signature. The server
 * counts requests and remembers Accept headers, so the tests can also show what was not fetched.
 * The last test needs no server and looks at the settings built into the program.
 */
#include "app/update/updater.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/update/update_manifest.hpp"
#include "update_release_server.hpp"

namespace lekta::app {
namespace {

using testing::release_manifest;
using testing::ReleaseServer;
using testing::ReleaseSigner;

// googletest makes a new fixture object for each test, so request counts and published files do
// not carry over from one test to the next.
class UpdateUpdater : public ::testing::Test {
protected:
    UpdaterSettings settings() const {
        UpdaterSettings settings;
        settings.endpoint = server.url("/latest.json");
        settings.public_key = signer.public_key();
        // The test server's certificate is not one the system trusts; without this bundle the
        // checks would fail at the connection.
        settings.ca_bundle = server.ca_bundle();
        return settings;
    }
    Updater updater(const std::string& running = "1.6.0") const {
        auto built = Updater::build(settings(), running);
        // Throws because the ASSERT macros return without a value and so cannot be used in a
        // function that returns an Updater.
        if (!built) throw std::runtime_error(built.error());
        return std::move(*built);
    }
    // The signature is passed in rather than made here, so that a test can publish one that does
    // not fit the package.
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        server.put_bytes("/pkg/" + version, package);
        // The manifest lists the package under the platform this test was built for, as check
        // looks for that name. Publishing again replaces the manifest, so the latest call decides
        // what is on offer.
        server.put_json("/latest.json",
                        release_manifest(version, server.url("/pkg/" + version), signature, std::string(update_platform())));
    }

    ReleaseSigner signer;
    ReleaseServer server;
    const std::string package = "#!/bin/sh\necho 1.7.0\n";
};

TEST_F(UpdateUpdater, FindsOnlyAStrictlyHigherRelease) {
    // The running version is 1.6.0. A prerelease counts when its version is higher, as
    // 2.0.0-beta.1 is, but 1.6.0-rc.9 ranks below 1.6.0, and 1.6.0+rebuild ranks equal to it.
    const struct {
        const char* published;
        bool found;
    } cases[] = {{"1.7.0", true},        {"1.6.1", true},  {"2.0.0-beta.1", true}, {"1.6.0", false},
                 {"1.6.0+rebuild", false}, {"1.6.0-rc.9", false}, {"1.5.12", false}, {"0.9.0", false}};
    for (const auto& [published, found] : cases) {
        SCOPED_TRACE(published);
        publish(published, package, signer.sign(package));
        const auto checked = updater().check();
        ASSERT_TRUE(checked) << checked.error();
        // The result has two layers: the outer one holds an error if the check failed, and the
        // inner one is empty if the check worked but found nothing newer.
        EXPECT_EQ(checked->has_value(), found);
        if (found) {
            EXPECT_EQ((*checked)->version, published);
        }
    }
    EXPECT_EQ(server.last_accept("/latest.json"), "application/json");
    EXPECT_EQ(server.requests("/pkg/1.7.0"), 0);  // a check downloads nothing
}

TEST_F(UpdateUpdater, DownloadsAndVerifiesThePackage) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        publish("1.7.0", package, signer.sign(package, legacy));
        const auto found = updater().check();
        ASSERT_TRUE(found && *found);
        // This is a second Updater, not the one that did the check; the release carries all that
        // the download needs from the manifest.
        const auto bytes = updater().download(**found);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(*bytes, package);
        EXPECT_EQ(server.last_accept("/pkg/1.7.0"), "application/octet-stream");
    }
}

TEST_F(UpdateUpdater, RefusesPackagesThatDoNotMatchTheirSignature) {
    ReleaseSigner stranger;
    const auto stranger_key = MinisignPublicKey::from_base64_file(stranger.public_key());
    const auto our_key = MinisignPublicKey::from_base64_file(signer.public_key());
    const struct {
        const char* name;
        std::string served;
        std::string signature;
        std::string error;
    } cases[] = {
        {"tampered package", package + "rm -rf ~\n", signer.sign(package), "The signature verification failed"},
        {"signature of other bytes", package, signer.sign("#!/bin/sh\necho 1.6.9\n"), "The signature verification failed"},
        {"another key", package, stranger.sign(package),
         "The release was signed with another key (key id " + key_id_text(stranger_key->key_id) + ", expected " +
             key_id_text(our_key->key_id) + ")"},
        {"no signature", package, "", "the release signature is not a minisign signature"},
    };
    for (const auto& [name, served, signature, error] : cases) {
        SCOPED_TRACE(name);
        publish("1.7.0", package, signature);
        // Must come after publish, which stores the untouched package at the same address and
        // would overwrite these bytes.
        server.put_bytes("/pkg/1.7.0", served);
        const auto found = updater().check();
        // The check still succeeds, because it does not look at the package. The mismatch comes
        // out in the download, which then returns an error and no bytes.
        ASSERT_TRUE(found && *found);
        const auto bytes = updater().download(**found);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error(), error);
    }
}

TEST_F(UpdateUpdater, ReportsServerFailuresWithTheirTexts) {
    // No manifest at all.
    EXPECT_EQ(updater().check().error(), "Could not fetch a valid release JSON from the remote");
    // A manifest that is not JSON.
    server.put_json("/latest.json", "<html>maintenance</html>");
    EXPECT_TRUE(updater().check().error().starts_with("the release manifest is not valid: ")) << updater().check().error();
    // A package that is gone.
    publish("1.7.0", package, signer.sign(package));
    // Only the package is replaced by a 404 answer. The manifest stays, so the check finds the
    // release and the download is what fails.
    server.put_bytes("/pkg/1.7.0", "gone", 404);
    const auto found = updater().check();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(updater().download(**found).error(), "Download request failed with status: 404");
    // A certificate that the system does not trust.
    UpdaterSettings untrusted = settings();
    untrusted.ca_bundle.clear();
    // Building succeeds, since it makes no connection; the certificate is refused during the
    // check. Only one word of the message is searched for, as the rest is left open.
    const auto refused = Updater::build(untrusted, "1.6.0")->check();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
}

TEST_F(UpdateUpdater, FollowsRedirectsOnlyOnTheSameHost) {
    publish("1.7.0", package, signer.sign(package));
    server.put_redirect("/moved.json", server.url("/latest.json"));
    // localhost leads to the same machine, so a redirect that was followed would show up in the
    // server's count. It is refused for the different host name alone.
    server.put_redirect("/away.json", "https://localhost:" + std::to_string(server.port()) + "/latest.json");
    // Here the change is from https to http, which is refused with the same text as another host.
    server.put_redirect("/plain.json", "http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json");

    UpdaterSettings moved = settings();
    moved.endpoint = server.url("/moved.json");
    const auto found = Updater::build(moved, "1.6.0")->check();
    ASSERT_TRUE(found && *found) << (found ? "" : found.error());

    for (const char* path : {"/away.json", "/plain.json"}) {
        SCOPED_TRACE(path);
        UpdaterSettings away = settings();
        away.endpoint = server.url(path);
        const int before = server.requests("/latest.json");
        const auto refused = Updater::build(away, "1.6.0")->check();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("refused a redirect to another host: ")) << refused.error();
        // An unchanged count shows that the redirect target was never requested, not merely that
        // its answer was thrown away.
        EXPECT_EQ(server.requests("/latest.json"), before);
    }
}

TEST_F(UpdateUpdater, RefusesToBuildFromBadSettings) {
    UpdaterSettings plain = settings();
    plain.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json";
    EXPECT_EQ(Updater::build(plain, "1.6.0").error(), "the update address is not an https address: " + plain.endpoint);
    UpdaterSettings keyless = settings();
    keyless.public_key = "RWQjrHNRtsdbmVIYv4WtgtbYQPq4x9IEhyhV0L6V4AWOCciVVsqQke9/";  // a key line, not a key file
    EXPECT_EQ(Updater::build(keyless, "1.6.0").error(), "the update public key is not a minisign public key");
    EXPECT_EQ(Updater::build(settings(), "1.6").error(), "the running version is not a SemVer version: 1.6");
    // All three faults are found while building, before anything is sent.
    EXPECT_EQ(server.total_requests(), 0);
}

// Guards the values the program is built with. An empty certificate bundle leaves the system's
// certificates in charge, and parsing the key shows only that its form is right, not that it fits
// any signature.
TEST(UpdateSettings, TheBuildCarriesAnHttpsManifestAddressAndAMinisignKey) {
    const UpdaterSettings configured = UpdaterSettings::configured();
    EXPECT_TRUE(configured.endpoint.starts_with("https://"));
    EXPECT_TRUE(configured.endpoint.ends_with("/latest.json"));
    EXPECT_TRUE(MinisignPublicKey::from_base64_file(configured.public_key));
    EXPECT_TRUE(configured.ca_bundle.empty());
    EXPECT_EQ(configured.time_limit, std::chrono::seconds(300));
}

}  // namespace
}  // namespace lekta::app
