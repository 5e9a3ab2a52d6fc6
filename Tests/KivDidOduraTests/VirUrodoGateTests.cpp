// The store bundle install gate over real folders: the own published tree,
// the quarantine with bundles signed by this machine's key and by another,
// and bundles changed after signing.

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

class VirUrodoGateTest : public ::testing::Test {
protected:
    kiv::test::TempDir m_home;
    std::string m_data { m_home.path() + "/data" };
    keychain::FileKeychain m_keychain { m_data };
    PublishingIdentity m_identity { m_keychain };
    std::vector<std::string> m_lines;
    VirUrodoGate m_gate { VirUrodoGate::Locations::resolve(m_data, std::nullopt), m_identity,
        [this](const std::string& line) { m_lines.push_back(line); } };

    static void write(const std::string& path, const std::string& text)
    {
        ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
        ASSERT_TRUE(base::writeFileAtomically(path, text));
    }

    // A bundle with one source and one resource, its digests and signature
    // made by `identity`; answers the manifest's path.
    std::string signedBundle(const std::string& folder, PublishingIdentity& identity)
    {
        write(folder + "/Sources/ModuleEntry.cpp", "int x = 1;\n");
        write(folder + "/Resources/page.html", "<p>hi</p>");
        nlohmann::json manifest = { { "targetAppId", "kiv.draft.orb" }, { "trust", "author-signed" } };
        manifest[std::string(kFileDigestsField)] = computeFileDigests(folder).value();
        auto signedManifest = ManifestSigner(identity).sign(manifest).value();
        write(folder + "/manifest.json", kiv::json::dump(signedManifest, kiv::json::Layout::pretty));
        return folder + "/manifest.json";
    }

    std::string quarantined(const std::string& name) { return m_data + "/virurodo-quarantine/" + name; }
};

TEST_F(VirUrodoGateTest, TheOwnPublishedTreePassesUnreadAndAClimbOutDoesNot)
{
    auto inside = m_data + "/published-modules/kiv.a/s/manifest.json";
    write(inside, "not even JSON");
    EXPECT_TRUE(m_gate.isAcceptable(inside));
    EXPECT_TRUE(m_lines.empty());

    write(m_home.path() + "/elsewhere/manifest.json", "{}");
    EXPECT_FALSE(m_gate.isAcceptable(m_data + "/published-modules/../../elsewhere/manifest.json"));
    // A link inside the tree that points out of it is judged by its target.
    fs::create_directory_symlink(m_home.path() + "/elsewhere", m_data + "/published-modules/kiv.link");
    EXPECT_FALSE(m_gate.isAcceptable(m_data + "/published-modules/kiv.link/manifest.json"));
    EXPECT_FALSE(m_gate.isAcceptable(m_home.path() + "/elsewhere/manifest.json"));
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(VirUrodoGateTest, AnOverriddenPublishedTreeReplacesTheDefault)
{
    auto defaultBundle = m_data + "/published-modules/kiv.a/s/manifest.json";
    write(defaultBundle, "{}");
    auto moved = m_home.path() + "/moved";
    write(moved + "/kiv.a/s/manifest.json", "{}");
    VirUrodoGate overridden(VirUrodoGate::Locations::resolve(m_data, moved), m_identity, [](const std::string&) {});
    EXPECT_TRUE(overridden.isAcceptable(moved + "/kiv.a/s/manifest.json"));
    EXPECT_FALSE(overridden.isAcceptable(defaultBundle));
    VirUrodoGate emptyOverride(VirUrodoGate::Locations::resolve(m_data, std::string()), m_identity, [](const std::string&) {});
    EXPECT_TRUE(emptyOverride.isAcceptable(defaultBundle));
}

TEST_F(VirUrodoGateTest, AQuarantinedBundlePassesOnlyWithThisMachinesSignatureOverItsFiles)
{
    auto own = signedBundle(quarantined("own"), m_identity);
    ASSERT_TRUE(m_gate.isAcceptable(own));
    auto nameSpace = m_identity.creatorNamespace().value();
    EXPECT_EQ(m_lines.back(), "[VirUrodoGate] accepted: publisher fingerprint=" + nameSpace + " trusted");

    keychain::FileKeychain otherKeychain(m_home.path() + "/other");
    PublishingIdentity other(otherKeychain);
    auto foreign = signedBundle(quarantined("foreign"), other);
    EXPECT_FALSE(m_gate.isAcceptable(foreign));
    EXPECT_EQ(m_lines.back(), "[VirUrodoGate] refused: publisher fingerprint=" + other.creatorNamespace().value() + " not in trust set");

    EXPECT_TRUE(m_gate.isTrustedPublisher(text::asciiLowercased(m_identity.publicKeyHex().value())));
    std::string upper = m_identity.publicKeyHex().value();
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(m_gate.isTrustedPublisher(upper));
    EXPECT_FALSE(m_gate.isTrustedPublisher(""));
}

TEST_F(VirUrodoGateTest, ChangesAfterSigningAreRefused)
{
    using Change = std::function<void(const std::string& folder)>;
    const std::vector<std::tuple<const char*, Change, std::string>> cases = {
        { "manifest edited",
            [](const std::string& folder) {
                auto manifest = kiv::json::parse(base::readFile(folder + "/manifest.json").value()).value();
                manifest["trust"] = "virurodo-ca-signed";
                write(folder + "/manifest.json", manifest.dump());
            },
            "[VirUrodoGate] refused: Ed25519 signature verification failed for manifest.json" },
        { "source byte changed", [](const std::string& folder) { write(folder + "/Sources/ModuleEntry.cpp", "int x = 2;\n"); },
            "[VirUrodoGate] refused: Sources/ModuleEntry.cpp does not match its signed digest" },
        { "file added", [](const std::string& folder) { write(folder + "/Sources/Extra.cpp", "\n"); },
            "[VirUrodoGate] refused: Sources/Extra.cpp is not listed in the manifest's file digests" },
        { "file outside the signed folders", [](const std::string& folder) { write(folder + "/build.sh", "\n"); },
            "[VirUrodoGate] refused: build.sh is not listed in the manifest's file digests" },
        { "file removed", [](const std::string& folder) { fs::remove(folder + "/Resources/page.html"); },
            "[VirUrodoGate] refused: Resources/page.html is listed in the manifest's file digests but missing" },
        { "symlink added", [](const std::string& folder) { fs::create_symlink("/etc/passwd", folder + "/Resources/link"); },
            "[VirUrodoGate] refused: Resources/link is a link or special file" },
    };
    int n = 0;
    for (const auto& [name, change, line] : cases) {
        auto folder = quarantined("bundle" + std::to_string(n++));
        auto manifest = signedBundle(folder, m_identity);
        change(folder);
        EXPECT_FALSE(m_gate.isAcceptable(manifest)) << name;
        EXPECT_EQ(m_lines.back(), line) << name;
    }
}

TEST_F(VirUrodoGateTest, QuarantinedManifestsWithoutSignatureOrDigestsAreRefused)
{
    auto unsignedPath = quarantined("unsigned/manifest.json");
    write(unsignedPath, R"({"targetAppId":"kiv.a"})");
    EXPECT_FALSE(m_gate.isAcceptable(unsignedPath));
    EXPECT_EQ(m_lines.back(), "[VirUrodoGate] refused: Ed25519 signature verification failed for manifest.json");

    auto folder = quarantined("nodigests");
    write(folder + "/Sources/A.cpp", "\n");
    auto signedManifest = ManifestSigner(m_identity).sign({ { "targetAppId", "kiv.a" } }).value();
    write(folder + "/manifest.json", signedManifest.dump());
    EXPECT_FALSE(m_gate.isAcceptable(folder + "/manifest.json"));
    EXPECT_EQ(m_lines.back(), "[VirUrodoGate] refused: manifest carries no file digests");

    auto garbage = quarantined("garbage/manifest.json");
    write(garbage, "[]");
    EXPECT_FALSE(m_gate.isAcceptable(garbage));
    EXPECT_EQ(m_lines.back(), "[VirUrodoGate] refused: cannot read manifest at " + fs::weakly_canonical(garbage).string());
}

} // namespace
} // namespace kiv::didodura
