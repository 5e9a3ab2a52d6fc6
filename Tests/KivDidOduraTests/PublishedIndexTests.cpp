// index.json rebuilt from a real published-modules tree.

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Publishing/PublishedIndex.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::didodura {
namespace {

class PublishedIndexTest : public ::testing::Test {
protected:
    kiv::test::TempDir m_home;
    keychain::FileKeychain m_keychain { m_home.path() };
    PublishingIdentity m_identity { m_keychain };
    std::optional<std::string> m_handle;
    std::string m_root { m_home.path() + "/published-modules" };
    PublishedIndex m_index { { m_root, m_identity, [this] { return m_handle; },
        [] { return time::parseIso8601("2026-01-31T09:15:00Z").value(); } } };

    void plant(const std::string& relative, const std::string& text)
    {
        auto path = m_root + "/" + relative;
        ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
        ASSERT_TRUE(base::writeFileAtomically(path, text));
    }

    nlohmann::json written()
    {
        return kiv::json::parse(base::readFile(m_index.indexPath()).value()).value();
    }
};

TEST_F(PublishedIndexTest, AnEmptyTreeGivesNoBundlesAndTheCreatorFields)
{
    ASSERT_EQ(m_index.rebuild(), m_index.indexPath());
    auto index = written();
    EXPECT_EQ(index["version"], 1);
    EXPECT_EQ(index["bundles"], nlohmann::json::array());
    EXPECT_EQ(index["creatorPubkey"], m_identity.publicKeyHex().value());
    EXPECT_EQ(index["creatorNamespace"], m_identity.creatorNamespace().value());
    EXPECT_EQ(index["updatedAt"], "2026-01-31T09:15:00Z");
    EXPECT_FALSE(index.contains("creatorHandle"));
}

TEST_F(PublishedIndexTest, RowsSummariseEachReadableBundleNewestFirst)
{
    plant("kiv.b/2026-05-01T00-00-00Z/manifest.json",
        R"({"targetAppId":"kiv.b","displayName":"Bee","publishedAt":"2026-05-01T00:00:00Z","files":["Sources/A.cpp","Sources/B.cpp"],)"
        R"("version":"1.2.0","creatorHandle":"maker","trust":"author-signed","virUrodoSignature":"00"})");
    plant("kiv.a/2026-05-01T00-00-00Z/manifest.json",
        R"({"publishedAt":"2026-05-01T00:00:00Z","version":3,"creatorHandle":"@maker","files":["x",1],"virUrodoSignature":""})");
    plant("kiv.c/2026-06-01T00-00-00Z/manifest.json", R"({"targetAppId":"kiv.c","modVersion":"2.0","version":"1.0"})");
    plant("kiv.c/2026-07-01T00-00-00Z/manifest.json", "[1,2]");
    plant("kiv.c/2026-08-01T00-00-00Z/notes.txt", "no manifest");
    plant(".hidden/2027-01-01T00-00-00Z/manifest.json", R"({"targetAppId":"hidden"})");
    plant("stray.json", "{}");
    m_handle = "maker";
    ASSERT_TRUE(m_index.rebuild());

    auto index = m_index.read();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->creatorHandle, "@maker");
    ASSERT_EQ(index->bundles.size(), 3u);
    const auto& newest = index->bundles[0];
    // No publishedAt: the stamp folder stands in, and sorts by it.
    EXPECT_EQ(newest.targetAppId, "kiv.c");
    EXPECT_EQ(newest.publishedAt, "2026-06-01T00-00-00Z");
    EXPECT_EQ(newest.displayName, "kiv.c");
    EXPECT_EQ(newest.modVersion, "2.0");
    EXPECT_EQ(newest.isSigned, false);
    EXPECT_FALSE(newest.trust);

    // Equal times keep the target folders in ascending order.
    const auto& a = index->bundles[1];
    EXPECT_EQ(a.targetAppId, "kiv.a");
    EXPECT_EQ(a.displayName, "kiv.a");
    EXPECT_EQ(a.fileCount, 0);
    EXPECT_FALSE(a.modVersion);
    EXPECT_EQ(a.creatorHandle, "@maker");
    EXPECT_EQ(a.isSigned, false);

    const auto& b = index->bundles[2];
    EXPECT_EQ(b.targetAppId, "kiv.b");
    EXPECT_EQ(b.stamp, "2026-05-01T00-00-00Z");
    EXPECT_EQ(b.bundlePath, "kiv.b/2026-05-01T00-00-00Z");
    EXPECT_EQ(b.fileCount, 2);
    EXPECT_EQ(b.modVersion, "1.2.0");
    EXPECT_EQ(b.creatorHandle, "@maker");
    EXPECT_EQ(b.trust, "author-signed");
    EXPECT_EQ(b.isSigned, true);
}

TEST_F(PublishedIndexTest, TheManifestDigestIsOfTheExactFileBytes)
{
    const std::string compact = R"({"targetAppId":"kiv.a"})";
    plant("kiv.a/s/manifest.json", compact);
    ASSERT_TRUE(m_index.rebuild());
    auto first = m_index.read().value().bundles.at(0).manifestSHA256;
    EXPECT_EQ(first, base::sha256Hex(compact));

    plant("kiv.a/s/manifest.json", "{ \"targetAppId\" : \"kiv.a\" }\n");
    ASSERT_TRUE(m_index.rebuild());
    EXPECT_NE(m_index.read().value().bundles.at(0).manifestSHA256, first);
}

} // namespace
} // namespace kiv::didodura
