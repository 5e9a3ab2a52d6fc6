// The catalogue module installer against a real HTTP server on 127.0.0.1:
// the events of an install in order, and every refusal, none of which
// leaves a quarantine folder or reaches the module loader.

#include "KivBase/FileDescriptor.h"
#include "KivBase/Hash.h"
#include "KivBase/MainQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivDesktop/Forging/CatalogModuleInstaller.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivText/Text.h"
#include "ZipArchive.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/inotify.h>
#include <unistd.h>

namespace kiv::desktop::forging {
namespace {

namespace fs = std::filesystem;
using Kind = CatalogInstallEvent::Kind;

using test::ZipEntry;
using test::zipOf;

// Kept small so that a test can go past the limits with little data. The refusal texts below spell
// out 1048576 and 64, so a change here needs the same change there.
constexpr std::uint64_t kBoundBytes = 1024 * 1024;
constexpr std::size_t kBoundEntries = 64;

class CatalogInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.reply("GET", "/missing.zip", { .status = 404, .body = "no" });
        // The key the catalogue is taken to bind to the handle. install() reads it at each call,
        // so a test can bind another key by assigning this member.
        m_signerKey = identity.publicKeyHex().value();
    }

    // A signed bundle: its manifest and one source file, under `top`.
    std::vector<ZipEntry> signedBundle(const std::string& top = "", didodura::PublishingIdentity* by = nullptr)
    {
        return signedBundleOf({ { "Sources/App.cpp", "int answer() { return 42; }\n" } }, top, by);
    }

    // Builds a bundle as a publisher would: the files are written to a scratch folder, their
    // digests go into the manifest, and the manifest is signed. The manifest is the first entry
    // and the files follow in their given order, so entry 1 is the first file. `top` prefixes only
    // the archive's names; the digests are taken without it.
    std::vector<ZipEntry> signedBundleOf(const std::vector<ZipEntry>& files, const std::string& top = "", didodura::PublishingIdentity* by = nullptr)
    {
        kiv::test::TempDir folder;
        for (const auto& file : files) {
            fs::create_directories(fs::path(folder.path() + "/" + file.name).parent_path());
            // The stream is a temporary that closes at the end of the statement, so the content is
            // on disk before the digests are computed.
            std::ofstream(folder.path() + "/" + file.name, std::ios::binary) << file.content;
        }
        nlohmann::json manifest = { { "id", "weather" }, { "name", "Weather" } };
        // The digests must be in place before signing, so that the signature covers them. The
        // manifest is not in the folder at this point and so has no digest of its own.
        manifest[std::string(didodura::kFileDigestsField)] = didodura::computeFileDigests(folder.path()).value();
        didodura::ManifestSigner signer(by ? *by : identity);
        std::vector<ZipEntry> entries { { top + "manifest.json", signer.sign(manifest).value().dump() } };
        for (const auto& file : files)
            entries.push_back({ top + file.name, file.content });
        return entries;
    }

    std::string serve(const std::string& name, const std::string& zip)
    {
        server.reply("GET", "/" + name, { .body = zip });
        return server.url("/" + name);
    }

    // Uses the installer's direct run(), which hands its events to the callback without the main
    // queue; nothing has to be drained before the list is returned.
    std::vector<CatalogInstallEvent> install(const std::string& modId, const std::string& url, std::optional<std::string> hash)
    {
        std::vector<CatalogInstallEvent> events;
        installer.run({ modId, url, std::move(hash), "@maker-one", m_signerKey, std::nullopt },
            [&events](CatalogInstallEvent event) { events.push_back(std::move(event)); });
        return events;
    }

    // Not even an empty folder of the module is left.
    bool quarantineEmpty() const
    {
        std::error_code error;
        // A root that cannot be read counts as not empty, so a vanished quarantine folder fails
        // the check instead of passing it.
        return fs::is_empty(quarantine.path(), error) && !error;
    }

    kiv::test::TempDir data;
    kiv::test::TempDir quarantine;
    keychain::FileKeychain keychain { data.path() };
    didodura::PublishingIdentity identity { keychain };
    kiv::test::TestHttpServer server;
    ManualMainQueue queue;
    std::string m_signerKey;
    std::vector<std::string> loaded;
    CatalogModuleInstaller installer { { .mainQueue = queue,
        .quarantineRoot = quarantine.path(),
        .screen = [](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            // Stands in for the public address check: the loopback server is let through, and the
            // refusal's text is what the "private" case expects to find after "Download failed: ".
            if (url.find("://127.0.0.1:") == std::string_view::npos)
                return std::unexpected("refused: " + std::string(url) + " is not a public address");
            return std::nullopt;
        },
        .allowPlainHTTP = true,
        .load = [this](const std::string& manifest) -> Expected<CatalogModuleInstaller::Installed> {
            // Nothing is built here. The manifest paths are recorded, so an empty list shows that
            // no bundle got as far as the loader.
            loaded.push_back(manifest);
            return CatalogModuleInstaller::Installed { "Weather" };
        },
        .bounds = { .maxBytes = kBoundBytes, .maxEntries = kBoundEntries } } };
};

// The names made in the folders it is told to watch, as the kernel reports
// them.
class MadeNames {
public:
    // Both flags are needed to see an entry made in place and one renamed into the folder. inotify
    // does not look into subfolders, so only direct children are reported.
    void watch(const std::string& folder) { ::inotify_add_watch(m_fd.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO); }
    // Reading takes the events out of the kernel's queue, so each call returns only the names made
    // since the one before.
    std::vector<std::string> names()
    {
        std::vector<std::string> made;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t got = 0;
        // The descriptor does not block: once the queue is empty read() returns -1 and the loop
        // ends.
        while ((got = ::read(m_fd.get(), buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the watched folder itself carry no name and are skipped.
                if (event->len > 0)
                    made.emplace_back(event->name);
                // Records vary in size: a fixed header followed by len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return made;
    }

private:
    base::FileDescriptor m_fd { ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) };
};

TEST_F(CatalogInstallerTest, ASignedBundleIsFetchedCheckedUnpackedAndLoadedWithItsEventsInOrder)
{
    auto zip = zipOf(signedBundle("top/"));
    auto url = serve("bundle.zip", zip);
    // The hash is given in capitals to show that its comparison ignores case.
    auto events = install("@maker-one/weather", url, text::asciiUppercased(base::sha256Hex(zip)));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (CatalogInstallEvent { Kind::downloading, 0, {} }));
    ASSERT_GE(events.size(), 5u);
    auto tail = std::vector<CatalogInstallEvent>(events.end() - 4, events.end());
    EXPECT_EQ(tail, (std::vector<CatalogInstallEvent> { { Kind::downloading, 1, {} }, { Kind::verifying, 0, {} }, { Kind::installing, 0, {} },
                        { Kind::succeeded, 0, "Weather" } }));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].ends_with("/top/manifest.json"));
    EXPECT_TRUE(loaded[0].starts_with(quarantine.path() + "/maker-one_weather/"));
    EXPECT_TRUE(fs::exists(fs::path(loaded[0]).parent_path() / "Sources/App.cpp"));
    // Three steps up from top/manifest.json lead past top and the unpacked folder to the install's
    // own folder, where the downloaded archive must be gone.
    EXPECT_FALSE(fs::exists(fs::path(loaded[0]).parent_path().parent_path().parent_path() / "bundle.zip"));
}

TEST_F(CatalogInstallerTest, EveryRefusalNamesItsCauseAndLeavesNoQuarantineFolder)
{
    auto good = zipOf(signedBundle());
    auto goodURL = serve("good.zip", good);
    auto hash = base::sha256Hex(good);
    // Only the thirteenth digit is changed, to 1 if it was 0 and to 0 otherwise. The message shows
    // twelve digits, so both sides read alike there, and the refusal proves that the whole hash is
    // compared.
    auto differing = hash.substr(0, 12) + (hash[12] == '0' ? "1" : "0") + hash.substr(13);

    auto edited = signedBundle();
    // Entry 1 is the source file. The manifest and its signature stay intact, so it is the file's
    // digest that no longer fits.
    edited[1].content = "int answer() { return 7; }\n";
    kiv::test::TempDir strangerData;
    keychain::FileKeychain strangerKeys { strangerData.path() };
    didodura::PublishingIdentity stranger { strangerKeys };

    struct Case {
        std::string what;
        std::string url;
        std::optional<std::string> hash;
        std::string message;
    };
    // The hash is always right for the served archive, so these cases get past the hash check and
    // are refused for what the bundle holds. `what` also names the URL and must be unique.
    auto zipCase = [&](std::string what, const std::vector<ZipEntry>& entries, std::string message) {
        auto zip = zipOf(entries);
        return Case { what, serve(what + ".zip", zip), base::sha256Hex(zip), std::move(message) };
    };
    // Starts with the quote that closes the path, which each case puts in front of it.
    const std::string escapes = "' \u2014 bundle entry escapes the install root.";
    std::vector<Case> cases {
        { "ftp", "ftp://x", hash, "Bundle URL is not a valid http(s) URL." },
        { "not a URL", "::", hash, "Bundle URL is not a valid http(s) URL." },
        { "private", "https://10.0.0.1/bundle.zip", hash, "Download failed: refused: https://10.0.0.1/bundle.zip is not a public address" },
        { "no hash", goodURL, std::nullopt, "No verified bundle for this module." },
        { "short hash", goodURL, "0123456789ab", "No verified bundle for this module." },
        { "mismatch", goodURL, differing, "Bundle hash mismatch. Expected " + hash.substr(0, 12) + "\u2026, got " + hash.substr(0, 12) + "\u2026" },
        { "404", server.url("/missing.zip"), hash, "Download failed: HTTP 404" },
        zipCase("dotdot", { { "../x", "evil" } }, "Extraction failed: Refused unsafe path '../x" + escapes),
        zipCase("absolute", { { "/tmp/x", "evil" } }, "Extraction failed: Refused unsafe path '/tmp/x" + escapes),
        zipCase("symlink", { { "manifest.json", "/etc/passwd", true } },
            "Extraction failed: Refused unsafe path 'manifest.json" + escapes),
        zipCase("beside-a-link", { { "Sources", "/tmp", true }, { "Sources/App.cpp", "x" } },
            "Extraction failed: Refused unsafe path 'Sources" + escapes),
        zipCase("deep", signedBundle("one/two/"), "No manifest.json found in the bundle."),
        zipCase("edited", edited, "Signature check failed: "),
        zipCase("stranger", signedBundle("", &stranger), "Signature check failed: the signing key is not the one the catalogue binds to @maker-one"),
    };
    for (const auto& testCase : cases) {
        auto events = install("@maker-one/weather", testCase.url, testCase.hash);
        ASSERT_FALSE(events.empty()) << testCase.what;
        EXPECT_EQ(events.back().kind, Kind::failed) << testCase.what;
        // Only the beginning is compared, so a case may leave out the detail that follows, as
        // "edited" does.
        EXPECT_TRUE(events.back().text.starts_with(testCase.message)) << testCase.what << ": " << events.back().text;
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == Kind::failed; }), 1) << testCase.what;
        EXPECT_TRUE(quarantineEmpty()) << testCase.what;
    }
    // Checked once after the loop: the list is never cleared, so a single load in any case would
    // show.
    EXPECT_TRUE(loaded.empty());
    // Bound to the handle, the same stranger's bundle installs.
    m_signerKey = stranger.publicKeyHex().value();
    auto zip = zipOf(signedBundle("", &stranger));
    EXPECT_EQ(install("@maker-one/weather", serve("bound.zip", zip), base::sha256Hex(zip)).back().kind, Kind::succeeded);
}

// The install's own folder is watched from the moment the bundle is asked
// for: a refused bundle has nothing made there after its download, a good
// one has its unpacked folder.
TEST_F(CatalogInstallerTest, AnUnsignedOrOverlargeBundleIsRefusedBeforeAnythingIsUnpacked)
{
    const auto moduleFolder = quarantine.path() + "/maker-one_weather";
    // Made ahead of the first install. A refusal removes it again, as the quarantineEmpty() check
    // shows, and the next install makes it anew before it asks for the bundle.
    fs::create_directories(moduleFolder);
    MadeNames made;
    auto serveWatched = [&](const std::string& name, const std::string& zip) {
        // The archive is captured by value because the handler runs after serveWatched() has
        // returned. The watch is set before the reply is given, so nothing can be unpacked unseen.
        server.handle("GET", "/" + name, [&, zip](const kiv::test::ReceivedRequest&) {
            for (const auto& folder : fs::directory_iterator(moduleFolder))
                made.watch(folder.path().string());
            return kiv::test::ScriptedReply { .body = zip };
        });
        return server.url("/" + name);
    };
    std::vector<ZipEntry> crowd;
    // These 64 files and the manifest make 65 entries, one more than the bound.
    for (std::size_t i = 0; i < kBoundEntries; ++i)
        crowd.push_back({ "Sources/File" + std::to_string(i) + ".cpp", "int f();\n" });
    const std::vector<std::tuple<std::string, std::vector<ZipEntry>, std::string>> cases {
        { "unsigned", { { "manifest.json", R"({"id":"weather","name":"Weather"})" }, { "Sources/App.cpp", "int answer();\n" } },
            "Signature check failed: the manifest's signature does not verify" },
        { "overlarge", signedBundleOf({ { "Sources/Blob.bin", std::string(kBoundBytes + 1, 'a') } }),
            "Extraction failed: the bundle unpacks to more than 1048576 bytes, the most a bundle may hold" },
        { "crowded", signedBundleOf(crowd), "Extraction failed: the bundle holds more than 64 entries, the most a bundle may hold" },
    };
    for (const auto& [what, entries, message] : cases) {
        auto zip = zipOf(entries);
        auto events = install("@maker-one/weather", serveWatched(what + ".zip", zip), base::sha256Hex(zip));
        ASSERT_FALSE(events.empty()) << what;
        EXPECT_EQ(events.back(), (CatalogInstallEvent { Kind::failed, 0, message })) << what << ": " << events.back().text;
        // This also empties the watch, so each case starts without names left from the one before.
        EXPECT_EQ(made.names(), std::vector<std::string> {}) << what;
        EXPECT_TRUE(quarantineEmpty()) << what;
    }
    // 1048576 - 4096 leaves 4096 bytes for the manifest, so the bundle as a whole stays just
    // inside the bound.
    auto zip = zipOf(signedBundleOf({ { "Sources/Blob.bin", std::string(kBoundBytes - 4096, 'a') } }));
    EXPECT_EQ(install("@maker-one/weather", serveWatched("fits.zip", zip), base::sha256Hex(zip)).back().kind, Kind::succeeded);
    EXPECT_EQ(made.names(), std::vector<std::string> { "bundle" }) << "the watch sees what an install unpacks";
    // Of all the bundles in this test only the fitting one reached the loader.
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(CatalogInstallerTest, TheEventsArePostedOnTheMainQueueAndTheOutcomeLast)
{
    auto zip = zipOf(signedBundle());
    auto url = serve("queued.zip", zip);
    std::vector<CatalogInstallEvent> events;
    std::optional<bool> outcome;
    installer.install({ "@maker-one/weather", url, base::sha256Hex(zip), "maker-one", m_signerKey, std::nullopt }, [&](CatalogInstallEvent event) { events.push_back(event); },
        [&](bool installed) { outcome = installed; });
    // The callbacks run inside drain() on this thread, so the plain variables they write need no
    // lock.
    while (!outcome)
        queue.drain();
    EXPECT_EQ(outcome, true);
    ASSERT_FALSE(events.empty());
    // Nothing is drained after the outcome has come, so an event posted behind it could be missing
    // and the last one here would not be the success.
    EXPECT_EQ(events.back(), (CatalogInstallEvent { Kind::succeeded, 0, "Weather" }));
}

// In these cases other characters become underscores, runs of them shrink to one and those at the
// ends go: "My Mod!!" gives "My_Mod". Hyphens stay, as do letters and digits outside ASCII.
// "../.." has nothing to keep and gives an empty name.
TEST(CatalogInstallerNames, TheModuleIDBecomesASafeFolderName)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "My Mod!!", "My_Mod" }, { "__a__b__", "a_b" }, { "-x-", "-x-" }, { "@maker-one/weather", "maker-one_weather" }, { "../..", "" },
        { "caf\u00e9 \u0663", "caf\u00e9_\u0663" } };
    for (const auto& [id, safe] : cases)
        EXPECT_EQ(safeModuleID(id), safe) << id;
}

} // namespace
} // namespace kiv::desktop::forging
