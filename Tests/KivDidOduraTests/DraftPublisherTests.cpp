// Publishing drafts from a real drafts folder into a real published tree,
// with the static gate, a real file keychain and the index.

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOdura/Publishing/PublishedIndex.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

// Publishing takes a draft from the store, copies it to a folder named by its target id and the
// time, has the copy scanned, then writes a signed manifest and an index entry. The tests run this
// whole path under a temporary home and check both the receipt or error and what is left on disk.
// The clock stays at m_now, so the folder name is known in advance and publishing a draft twice
// lands in the same folder. A test can set m_scan to choose what the scan reports.
class DraftPublisherTest : public ::testing::Test {
protected:
    // The order of these members matters: each initializer uses the ones above it, and m_forge
    // needs the paths, the keychain and the clock.
    kiv::test::TempDir m_home;
    std::string m_data { m_home.path() + "/data" };
    keychain::FileKeychain m_keychain { m_data };
    time::TimePoint m_now { time::parseIso8601("2026-05-05T03:26:03Z").value() };
    // What the gate reports on the copied bundle; the real gate's report when unset.
    std::function<Expected<StaticScanSummary>(const std::string&)> m_scan;
    // The scan and clock callbacks read m_scan and m_now when they are called, so a test can
    // change the scan's result after the services are built.
    ModuleForgeServices m_forge { { .draftsDirectory = m_home.path() + "/Kiv/module-drafts",
        .publishedModulesDirectory = m_data + "/published-modules",
        .dataDirectory = m_data,
        .publishedModulesOverride = std::nullopt,
        .keychain = m_keychain,
        .scan = [this](const std::string& bundle) { return m_scan ? m_scan(bundle) : staticAnalysisScan(bundle); },
        .now = [this] { return m_now; } } };
    ModuleDraftStore& m_store { m_forge.draftStore() };
    std::string m_published { m_data + "/published-modules" };

    nlohmann::json manifestAt(const std::string& path) { return kiv::json::parse(base::readFile(path).value()).value(); }
    // Gives a draft file's path on disk, for tests that write past the store.
    std::string draftFile(const ModuleDraft& draft, const std::string& relative)
    {
        return m_store.draftsDirectory() + "/" + draft.id.text() + "/" + relative;
    }
};

TEST_F(DraftPublisherTest, PublishingAScaffoldWritesASignedBundleAndIndexesIt)
{
    // The 50,001 character page ends up in Resources/canvas-source.html, which together with the
    // entry file makes the two files the receipt counts.
    auto draft = m_store.create("Weather Orb", std::nullopt, std::string(50'001, 'x')).value();
    // Lies outside Sources and Resources, so it must not be in the bundle. The same holds for the
    // README, as checked below.
    ASSERT_TRUE(m_store.writeFile(draft.id, "notes.txt", "stays behind"));
    auto receipt = m_store.publish(draft.id);
    ASSERT_TRUE(receipt) << receipt.error().message;
    // The stamp is the publish time with its colons turned into hyphens: 03:26:03Z becomes
    // 03-26-03Z.
    auto bundle = m_published + "/kiv.draft.weather_orb/2026-05-05T03-26-03Z";
    EXPECT_EQ(receipt->bundleDirectory, bundle);
    EXPECT_EQ(receipt->manifestPath, bundle + "/manifest.json");
    EXPECT_EQ(receipt->fileCount, 2u);
    EXPECT_EQ(receipt->publishedAt, m_now);

    auto manifest = manifestAt(receipt->manifestPath);
    EXPECT_EQ(manifest["publishedAt"], "2026-05-05T03:26:03Z");
    EXPECT_EQ(manifest["schemaVersion"], 7);
    EXPECT_EQ(manifest["trust"], "author-signed");
    EXPECT_EQ(manifest["kit_version"], "1.0.0");
    EXPECT_EQ(manifest["requires"], nlohmann::json::array());
    EXPECT_EQ(manifest["channels"], (nlohmann::json { { "publishes", nlohmann::json::array() }, { "subscribes", nlohmann::json::array() } }));
    EXPECT_EQ(manifest["draftId"], draft.id.text());
    EXPECT_EQ(manifest["displayName"], "Weather Orb");
    // Paths are relative to the bundle, and the manifest does not list itself.
    EXPECT_EQ(manifest["files"], (nlohmann::json { "Resources/canvas-source.html", "Sources/ModuleEntry.cpp" }));
    // With no handle claimed the key is absent, not null or empty.
    EXPECT_FALSE(manifest.contains("creatorHandle"));
    EXPECT_FALSE(manifest.contains("visibility"));
    const auto& digests = manifest["fileDigests"];
    ASSERT_EQ(digests.size(), 2u);
    // The digest is compared with a hash of the file in the bundle, so it describes the published
    // copy.
    EXPECT_EQ(digests["Sources/ModuleEntry.cpp"], base::sha256Hex(base::readFile(bundle + "/Sources/ModuleEntry.cpp").value()));
    EXPECT_TRUE(ManifestSigner::verify(manifest));
    EXPECT_FALSE(fs::exists(bundle + "/notes.txt"));
    EXPECT_FALSE(fs::exists(bundle + "/README.md"));
    // Written with indentation, verified from the canonical bytes.
    EXPECT_NE(base::readFile(receipt->manifestPath).value().find("\n  \"channels\""), std::string::npos);

    auto index = m_forge.publishedIndex().read();
    ASSERT_TRUE(index);
    ASSERT_EQ(index->bundles.size(), 1u);
    // The index stores the path relative to the published folder.
    EXPECT_EQ(index->bundles[0].bundlePath, "kiv.draft.weather_orb/2026-05-05T03-26-03Z");
    EXPECT_EQ(index->bundles[0].isSigned, true);
    EXPECT_FALSE(index->creatorHandle);

    // The draft itself is unchanged by publishing.
    EXPECT_EQ(m_store.drafts()[0], draft);
    // The bundle passes the gate from the store quarantine as it is.
    auto quarantined = m_data + "/virurodo-quarantine/orb";
    // The folders are made first because the recursive copy creates only the last folder of its
    // target. Since that folder exists, the bundle's contents land directly in it.
    fs::create_directories(quarantined);
    fs::copy(bundle, quarantined, fs::copy_options::recursive);
    EXPECT_TRUE(m_forge.gate().isAcceptable(quarantined + "/manifest.json"));
}

TEST_F(DraftPublisherTest, SevenBlockingFindingsStopThePublishAndLeaveNoStampFolder)
{
    auto draft = m_store.create("Blocked").value();
    const std::string stamp = m_published + "/kiv.draft.blocked/2026-05-05T03-26-03Z";
    // Captured by reference below, so the same scan can report seven findings first and one later.
    std::size_t blockers = 7;
    m_scan = [&](const std::string& bundle) -> Expected<StaticScanSummary> {
        // The gate reads the copied bundle, before any manifest is written.
        EXPECT_EQ(bundle, stamp);
        EXPECT_TRUE(fs::exists(bundle + "/Sources/ModuleEntry.cpp"));
        EXPECT_FALSE(fs::exists(bundle + "/manifest.json"));
        StaticScanSummary summary;
        for (std::size_t line = 1; line <= blockers; ++line)
            summary.blockers.push_back({ "L1-EXEC-001", "Sources/Bad.cpp", line, "No processes." });
        return summary;
    };
    auto refused = m_store.publish(draft.id);
    ASSERT_FALSE(refused);
    // Only the first five findings are listed, and the rest are counted: 7 - 5 = 2 more.
    std::string expected = "Static analysis blocked publish (7 issues):";
    for (int line = 1; line <= 5; ++line)
        expected += "\n  · L1-EXEC-001 at Sources/Bad.cpp:" + std::to_string(line) + " — No processes.";
    expected += "\n  · (… and 2 more)";
    EXPECT_EQ(refused.error().message, expected);
    // The refused publish takes its stamp folder away again but leaves the target id's folder, and
    // no index is written.
    EXPECT_FALSE(fs::exists(stamp));
    EXPECT_TRUE(fs::exists(m_published + "/kiv.draft.blocked"));
    EXPECT_FALSE(fs::exists(m_published + "/index.json"));

    blockers = 1;
    auto one = m_store.publish(draft.id);
    ASSERT_FALSE(one);
    // A single finding is "1 issue" in the singular, with no closing line about more.
    EXPECT_EQ(one.error().message, "Static analysis blocked publish (1 issue):\n  · L1-EXEC-001 at Sources/Bad.cpp:1 — No processes.");

    // The real gate over a real source.
    m_scan = {};
    ASSERT_TRUE(m_store.writeFile(draft.id, "Sources/Bad.cpp", "\n\nQProcess process;\n"));
    auto real = m_store.publish(draft.id);
    ASSERT_FALSE(real);
    EXPECT_TRUE(real.error().message.starts_with("Static analysis blocked publish (1 issue):\n  · L1-EXEC-001 at Sources/Bad.cpp:3 — "))
        << real.error().message;
    // Takes the blocked source out again, so the last publish depends only on how a failed scan is
    // treated.
    ASSERT_TRUE(m_store.deleteFile(draft.id, "Sources/Bad.cpp"));

    // A gate that cannot read the bundle does not stop the publish.
    m_scan = [](const std::string& bundle) -> Expected<StaticScanSummary> { return fail("Static analysis could not read bundle: " + bundle); };
    EXPECT_TRUE(m_store.publish(draft.id));
}

TEST_F(DraftPublisherTest, DraftsThatCannotBePublishedWriteNothing)
{
    auto unknown = Uuid::random();
    EXPECT_EQ(m_store.publish(unknown).error().message, "No draft with id '" + unknown.text() + "'.");

    auto empty = m_store.create("Empty").value();
    // The remaining notes.txt does not count: a draft without files in Sources has nothing to
    // publish.
    ASSERT_TRUE(m_store.deleteFile(empty.id, "Sources"));
    ASSERT_TRUE(m_store.writeFile(empty.id, "notes.txt", "x"));
    EXPECT_EQ(m_store.publish(empty.id).error().message, "Draft has no Sources/ files to publish.");

    // None of these is a plain folder name: they would lead to the parent folder, a nested one or
    // the published folder itself.
    for (const char* target : { "..", "a/b", "." }) {
        auto draft = m_store.create("Bad target", std::string(target)).value();
        auto refused = m_store.publish(draft.id);
        ASSERT_FALSE(refused) << target;
        EXPECT_TRUE(refused.error().message.starts_with("Failed to copy draft sources: ")) << refused.error().message;
    }
    // Not even the published folder was made, so these refusals come before anything is created
    // there.
    EXPECT_FALSE(fs::exists(m_published));

    auto many = m_store.create("Many").value();
    // These 1000 files and the entry file from creating the draft make 1001, one over the limit.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(base::writeFileAtomically(draftFile(many, "Sources/f" + std::to_string(i) + ".cpp"), "\n"));
    m_store.reload();
    EXPECT_EQ(m_store.publish(many.id).error().message, "publish refused: draft exceeds 1,000 files");

    auto big = m_store.create("Big").value();
    // The folder has to exist first, since opening an ofstream does not create one.
    ASSERT_TRUE(base::createDirectories(draftFile(big, "Resources")));
    { std::ofstream(draftFile(big, "Resources/video.bin")); }
    // Gives the file its full size without writing the content. At exactly kMaxBytes it fills the
    // limit alone, and the entry file's bytes take the draft over it.
    fs::resize_file(draftFile(big, "Resources/video.bin"), DraftPublisher::kMaxBytes);
    EXPECT_EQ(m_store.publish(big.id).error().message, "publish refused: draft exceeds 250 MiB");
    EXPECT_FALSE(fs::exists(m_published));
}

TEST_F(DraftPublisherTest, HandlesWarningsRepublishesAndANewKeyPair)
{
    // The handle is claimed with its "@". The manifest stores it without, as "maker", while the
    // index keeps "@maker".
    ASSERT_TRUE(m_forge.handleClaim().claimLocally("@maker"));
    auto draft = m_store.create("Orb").value();
    // Exists only in the first publish, so finding it after the second would mean that old files
    // were left in the folder.
    ASSERT_TRUE(m_store.writeFile(draft.id, "Resources/old.txt", "first"));
    ASSERT_TRUE(m_store.publish(draft.id));
    ASSERT_TRUE(m_store.deleteFile(draft.id, "Resources/old.txt"));
    // This source stays in the draft for the second publish, which must still succeed.
    ASSERT_TRUE(m_store.writeFile(draft.id, "Sources/Warn.cpp", "const char* token = \"abcdefghijklmnopqrstu\";\n"));

    // A new pair appears after the old one was used.
    ASSERT_TRUE(m_keychain.remove(PublishingIdentity::keychainService, PublishingIdentity::publicKeyName));
    // The services already signed once with the old pair. If they kept part of it, the manifest's
    // key and signature would not match the identity's current key checked below.
    auto again = m_store.publish(draft.id);
    ASSERT_TRUE(again) << again.error().message;
    // Same second: the folder holds only this publish's files.
    EXPECT_FALSE(fs::exists(again->bundleDirectory + "/Resources/old.txt"));
    auto manifest = manifestAt(again->manifestPath);
    EXPECT_EQ(manifest["creatorHandle"], "maker");
    EXPECT_TRUE(ManifestSigner::verify(manifest));
    EXPECT_EQ(manifest["virUrodoPublicKey"], m_forge.identity().publicKeyHex().value());
    EXPECT_EQ(m_forge.publishedIndex().read().value().creatorHandle, "@maker");
}

} // namespace
} // namespace kiv::didodura
