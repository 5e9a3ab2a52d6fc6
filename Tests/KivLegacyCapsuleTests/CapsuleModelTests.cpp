// The legacy capsule on real files: the default manifest written at once,
// heirs, the peer count, seals over the bytes the file holds, and a file
// that cannot be read.

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivLegacyCapsuleCore/CapsuleModel.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kiv::capsule {
namespace {

base::PairedPeerMetadata peer(std::string nodeID, std::string label)
{
    base::PairedPeerMetadata metadata;
    metadata.nodeID = std::move(nodeID);
    metadata.label = std::move(label);
    return metadata;
}

class CapsuleModelTest : public ::testing::Test {
protected:
    // Nothing in the fixture creates these subfolders, so the model has to make them before its
    // first write.
    std::string path() const { return home.path() + "/KIV/LegacyCapsule/legacy-capsule.json"; }

    kiv::test::TempDir home;
};

TEST_F(CapsuleModelTest, TheFirstStartWritesTheDefaultsWithTheTrustedHeir)
{
    CapsuleModel model(path());
    ASSERT_EQ(model.manifest().heirs.size(), 1u);
    EXPECT_EQ(model.manifest().heirs[0].name, "Trusted heir");
    EXPECT_EQ(model.manifest().heirs[0].role, "Recovery share");
    EXPECT_EQ(model.manifest().artifacts.size(), 6u);
    EXPECT_EQ(model.status(), "Local capsule ready");
    auto bytes = base::readFile(path());
    ASSERT_TRUE(bytes);
    // The expected layout has two-space indents and a space before the colon. The JSON library's
    // own dump puts no space there, so the manifest's encoder must produce this form itself.
    EXPECT_NE(bytes->find("\n  \"artifacts\" : [\n"), std::string::npos) << *bytes;

    CapsuleModel reopened(path());
    // The bytes were read before reopening, so this shows that a second start loads the stored
    // manifest instead of writing new defaults.
    EXPECT_EQ(reopened.manifest(), *decodeManifest(*bytes));
    EXPECT_EQ(reopened.manifest().heirs, model.manifest().heirs);
}

TEST_F(CapsuleModelTest, HeirsPeersAndSealsChangeTheManifestAsTheyShould)
{
    CapsuleModel model(path());
    auto before = model.manifest();
    // A name of nothing but white space is refused, and the comparison below requires the whole
    // manifest to stay unchanged.
    EXPECT_FALSE(model.addHeir(" \n "));
    EXPECT_EQ(model.manifest(), before);
    EXPECT_TRUE(model.addHeir("  Ada Lovelace\n"));
    EXPECT_EQ(model.manifest().heirs.back().name, "Ada Lovelace");
    EXPECT_EQ(model.manifest().heirs.back().role, "Heir");
    EXPECT_EQ(model.status(), "Heir added");

    model.refreshMesh({ peer("a1", "Studio"), peer("b2", "Laptop") });
    EXPECT_EQ(model.status(), "2 trusted mesh replica candidate(s)");
    EXPECT_EQ(model.manifest().replication.lastPeerCount, 2);
    model.refreshMesh({});
    EXPECT_EQ(model.status(), "No trusted mesh replicas yet");
    // The empty refresh just above left no peers, so the two are put back for the snapshots below,
    // which must record a peer count of 2.
    model.refreshMesh({ peer("a1", "Studio"), peer("b2", "Laptop") });

    // The first seal adds its snapshot to the file, so the second round hashes different bytes and
    // the two digests must differ. Reading the front element each time also fixes the order:
    // newest first.
    for (int seal = 0; seal < 2; ++seal) {
        // A copy of the file taken before the seal checks against its digest.
        const auto copy = base::readFile(path());
        ASSERT_TRUE(copy);
        ASSERT_TRUE(model.sealSnapshot());
        auto snapshot = model.manifest().sealedSnapshots.front();
        // The digest covers the file as it stood before the seal. Hashing it afterwards would
        // include the new snapshot and never match.
        auto digest = base::sha256Hex(*copy);
        EXPECT_EQ(snapshot.manifestDigest, digest);
        EXPECT_EQ(snapshot.peerCount, 2);
        EXPECT_EQ(model.status(), "Sealed snapshot " + digest.substr(0, 12));
    }
    ASSERT_EQ(model.manifest().sealedSnapshots.size(), 2u);
    EXPECT_NE(model.manifest().sealedSnapshots[0].manifestDigest, model.manifest().sealedSnapshots[1].manifestDigest);
    EXPECT_EQ(CapsuleModel(path()).manifest(), model.manifest());
}

TEST_F(CapsuleModelTest, AFileMissingAKeyIsKeptAsideAndTheDefaultsTakeItsPlace)
{
    CapsuleModel(path()).addHeir("Bea");
    auto written = nlohmann::json::parse(*base::readFile(path()));
    // The file stays valid JSON and lacks just one required key, so this tests the decoder's
    // strictness and not the parser.
    written["replication"].erase("lastPeerCount");
    ASSERT_TRUE(base::writeFileAtomically(path(), written.dump()));

    CapsuleModel model(path());
    // "Bea" must not survive: the unreadable manifest is replaced as a whole, not merged with the
    // defaults.
    ASSERT_EQ(model.manifest().heirs.size(), 1u);
    EXPECT_EQ(model.manifest().heirs[0].name, "Trusted heir");
    ASSERT_TRUE(model.loadProblem());
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/KIV/LegacyCapsule"))
        if (entry.path().filename().string().starts_with("legacy-capsule.json.corrupt-")) {
            ++kept;
            // The copy kept aside must hold the same bytes as the rejected file, so nothing in it
            // is lost.
            EXPECT_EQ(base::readFile(entry.path().string()).value_or(""), written.dump());
        }
    EXPECT_EQ(kept, 1);
}

} // namespace
} // namespace kiv::capsule
