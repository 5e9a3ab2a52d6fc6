#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/SetupBrainDownloader.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::onboarding {
namespace {

namespace fs = std::filesystem;
using DownloadPhase = SetupBrainDownloader::Phase;

// Used both for the scripted reply and for the manifest's URL; the two must agree for the download
// to find its file.
constexpr std::string_view kPath = "/setup-brain/gemma-3n-E2B-it-Q4_K_M.gguf";

// A small model file served over HTTPS, with a manifest of its own size and digest.
struct DownloadPlace {
    // The members are built in the order they are declared, whatever the order written here: the
    // server and the body have to exist before the manifest asks for their URL, size and digest.
    // By then served has been moved from, so the manifest must read body.
    explicit DownloadPlace(std::string served = std::string(200'000, 'g'))
        : body(std::move(served))
        , manifest { .url = objectStore.url(kPath), .size = static_cast<std::int64_t>(body.size()), .sha256 = base::sha256Hex(body) }
    {
    }

    // The callback holds a pointer to this place, so the place must outlive every downloader made
    // here. All of them append to the same changes list.
    SetupBrainDownloader downloader(std::chrono::milliseconds firstByteLimit = std::chrono::seconds(30))
    {
        return SetupBrainDownloader({ .brain = brain, .http = http, .caFile = objectStore.caFile(), .firstByteLimit = firstByteLimit,
            .onChange = [this](const SetupBrainDownloader::Status& status) { changes.push_back(status); } });
    }

    kiv::test::TempDir home;
    // Speaks TLS because the downloader refuses a plain http URL before sending anything.
    kiv::test::TestHttpServer objectStore { kiv::test::Transport::tls };
    std::string body;
    SetupModelManifest manifest;
    // Nothing is ever put into this folder: the tests here download a model but never run one.
    SetupModelRuntime runtime { home.path() + "/bin" };
    // Takes the address of runtime and reads manifest, so it has to stay below both of them.
    SetupBrain brain { { .modelDirectory = home.path() + "/Kiv/setup-brain", .runtime = &runtime }, manifest };
    http::HttpClient http;
    std::vector<SetupBrainDownloader::Status> changes;
};

TEST(SetupBrainDownloaderTest, VerifiedFileIsRenamedIntoPlace)
{
    DownloadPlace place;
    place.objectStore.reply("GET", std::string(kPath), { .body = place.body });
    auto downloader = place.downloader();

    auto done = downloader.download();
    // Stops on failure, since the lines below dereference the result.
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(*done, place.brain.modelDestination());
    EXPECT_EQ(base::readFile(*done).value_or(""), place.body);
    // The file is at its destination and the partial one is gone, so it was moved and not copied.
    EXPECT_FALSE(fs::exists(downloader.partialPath()));
    EXPECT_TRUE(place.brain.isModelInstalled());
    auto status = downloader.status();
    EXPECT_EQ(status.phase, DownloadPhase::done);
    EXPECT_EQ(status.bytesReceived, 200'000);
    EXPECT_EQ(status.totalBytes, 200'000);
    auto requests = place.objectStore.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Kiv/1.0 (SetupBrainDownloader)");
    // Downloading may be reported several times with growing byte counts, so repeats in a row are
    // folded into one. What remains is the order of the phases, whatever the number of reports.
    std::vector<DownloadPhase> phases;
    for (const auto& change : place.changes)
        if (phases.empty() || phases.back() != change.phase)
            phases.push_back(change.phase);
    EXPECT_EQ(phases, (std::vector<DownloadPhase> { DownloadPhase::downloading, DownloadPhase::verifying, DownloadPhase::done }));

    // Once it is there, a new call asks no one.
    EXPECT_TRUE(place.downloader().download());
    EXPECT_EQ(place.objectStore.requests().size(), 1u);
}

TEST(SetupBrainDownloaderTest, RefusedFilesLeaveNothingBehind)
{
    // One refused download. The reply is what the server sends, adjust changes the manifest before
    // the brain is built from it, and failure is the exact text expected both as error and in the
    // status.
    struct Case {
        const char* name;
        kiv::test::ScriptedReply reply;
        std::function<void(SetupModelManifest&)> adjust;
        std::string failure;
    };
    const std::string body(1000, 'g');
    const std::string short_(999, 'g');
    // The manifest always describes the full 1000 bytes. The short file therefore fails on its
    // size, 999 against 1000, while "another file" has the right size and is caught only by its
    // digest.
    for (auto& [name, reply, adjust, failure] : std::vector<Case> {
             { "missing", { .status = 404, .body = "<Error>NoSuchKey</Error>" }, {}, "R2 returned HTTP 404." },
             { "one byte short", { .body = short_ }, {}, "Size mismatch: got 999 bytes, expected 1000." },
             { "another file", { .body = body }, [](SetupModelManifest& m) { m.sha256 = base::sha256Hex("another"); },
                 std::string(SetupBrainDownloader::kChecksumMismatch) },
         }) {
        // A new place for each case gives each its own temporary folder, so a file left by one
        // case cannot hide the result of the next.
        DownloadPlace place(body);
        // Two cases leave adjust empty, and calling an empty std::function throws.
        if (adjust)
            adjust(place.manifest);
        place.objectStore.reply("GET", std::string(kPath), reply);
        // Built after the adjustment so that it gets the changed manifest; the brain in place was
        // made before it.
        SetupBrain brain({ .modelDirectory = place.home.path() + "/Kiv/setup-brain", .runtime = &place.runtime }, place.manifest);
        SetupBrainDownloader downloader({ .brain = brain, .http = place.http, .caFile = place.objectStore.caFile() });

        auto done = downloader.download();
        ASSERT_FALSE(done) << name;
        EXPECT_EQ(done.error().message, failure) << name;
        EXPECT_EQ(downloader.status().phase, DownloadPhase::failed) << name;
        EXPECT_EQ(downloader.status().failure, failure) << name;
        EXPECT_FALSE(fs::exists(downloader.partialPath())) << name;
        EXPECT_FALSE(fs::exists(brain.modelDestination())) << name;
    }
}

TEST(SetupBrainDownloaderTest, SilentServerEndsWithTheWatchdogsText)
{
    DownloadPlace place;
    // The gate is shared by the test and the scripted reply and holds back the only chunk, so no
    // byte of the file is sent until it is opened.
    auto gate = std::make_shared<kiv::test::ChunkGate>();
    place.objectStore.reply("GET", std::string(kPath), { .chunks = { { .bytes = place.body, .gate = gate } } });
    auto downloader = place.downloader(std::chrono::milliseconds(200));

    auto done = downloader.download();
    // Opened only once download() has returned; any earlier, a byte could arrive in time and the
    // watchdog would not act.
    gate->open();
    ASSERT_FALSE(done);
    // The text is fixed: it says 30 seconds although this downloader was given a limit of 200
    // milliseconds.
    const std::string expected = "Download failed: No bytes received from R2 within 30 seconds. Check your network and try again.";
    EXPECT_EQ(done.error().message, expected);
    EXPECT_EQ(downloader.status().failure, expected) << "the cancelled transfer's own error changes nothing";
    EXPECT_EQ(place.changes.back().failure, expected);
    EXPECT_FALSE(fs::exists(downloader.partialPath()));
}

TEST(SetupBrainDownloaderTest, PlainHTTPAndAnUnknownDigestAreRefusedBeforeAnyRequest)
{
    DownloadPlace place;
    kiv::test::TestHttpServer plain;
    // Each case has exactly one thing wrong: the first a plain http URL with a good digest, the
    // second an https URL with an empty digest and no listing to look it up in.
    for (auto [url, digest, failure] : std::vector<std::tuple<std::string, std::string, std::string_view>> {
             { plain.url(kPath), base::sha256Hex(place.body), SetupBrainDownloader::kNotHTTPS },
             { place.objectStore.url(kPath), "", SetupBrainDownloader::kNoDigest },
         }) {
        SetupBrain brain({ .modelDirectory = place.home.path() + "/Kiv/setup-brain", .runtime = &place.runtime },
            { .url = url, .size = static_cast<std::int64_t>(place.body.size()), .sha256 = digest });
        // No caFile is passed, as neither case may get as far as opening a connection.
        SetupBrainDownloader downloader({ .brain = brain, .http = place.http });
        auto done = downloader.download();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, failure);
    }
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(place.objectStore.requests().empty());
}

TEST(SetupBrainDownloaderTest, WithoutADigestOfItsOwnTheFileIsCheckedAgainstTheOneItsHostLists)
{
    DownloadPlace place;
    place.objectStore.reply("GET", std::string(kPath), { .body = place.body });
    constexpr std::string_view kListing = "/api/models/setup/tree/main";
    const auto size = static_cast<std::int64_t>(place.body.size());
    // Builds one record of the host's file listing. The digest sits under "lfs" as "oid"; the size
    // stands both there and at the top.
    const auto entry = [&](std::string_view path, std::int64_t listedSize, std::string digest) {
        return nlohmann::json { { "type", "file" }, { "path", path }, { "size", listedSize },
            { "lfs", { { "oid", std::move(digest) }, { "size", listedSize }, { "pointerSize", 134 } } } };
    };
    const std::string refusal = "Download refused: the model host publishes no SHA-256 for gemma-3n-E2B-it-Q4_K_M.gguf of " + std::to_string(size) + " bytes.";
    struct Case {
        const char* name;
        nlohmann::json listing;
        std::string failure;
    };
    // A record counts only if path, size and digest are all there and the first two match. The
    // right digest at size + 1 is refused like a missing one. A well-formed wrong digest is
    // accepted from the listing and fails only when the file is checked. The last case must get
    // past README.md to the second record. An empty failure means success.
    const std::vector<Case> cases {
        { "another file only", nlohmann::json::array({ entry("README.md", 10, std::string(64, 'a')) }), refusal },
        { "another size", nlohmann::json::array({ entry(SetupModelManifest::kFileName, size + 1, base::sha256Hex(place.body)) }), refusal },
        { "no digest", nlohmann::json::array({ { { "type", "file" }, { "path", SetupModelManifest::kFileName }, { "size", size } } }), refusal },
        { "not a listing", nlohmann::json { { "error", "Repository not found" } }, refusal },
        { "a wrong digest", nlohmann::json::array({ entry(SetupModelManifest::kFileName, size, std::string(64, 'b')) }),
            std::string(SetupBrainDownloader::kChecksumMismatch) },
        { "the file's digest", nlohmann::json::array({ entry("README.md", 10, std::string(64, 'a')), entry(SetupModelManifest::kFileName, size, base::sha256Hex(place.body)) }), "" },
    };
    for (const auto& c : cases) {
        place.objectStore.reply("GET", std::string(kListing), { .body = c.listing.dump() });
        // Each case has a model folder of its own, so a model installed by one case cannot count
        // as installed in another. The empty digest is what sends the downloader to the listing.
        SetupBrain brain({ .modelDirectory = place.home.path() + "/" + c.name, .runtime = &place.runtime },
            { .url = place.objectStore.url(kPath), .size = size, .sha256 = "", .listingURL = place.objectStore.url(kListing) });
        SetupBrainDownloader downloader({ .brain = brain, .http = place.http, .caFile = place.objectStore.caFile() });
        auto done = downloader.download();
        // The error may be read only when the download failed, so success is turned into an empty
        // string to compare with.
        EXPECT_EQ(done ? std::string() : done.error().message, c.failure) << c.name;
        EXPECT_EQ(brain.isModelInstalled(), c.failure.empty()) << c.name;
    }

    // The listing is read over https only.
    kiv::test::TestHttpServer plain;
    SetupBrain brain({ .modelDirectory = place.home.path() + "/plain", .runtime = &place.runtime },
        { .url = place.objectStore.url(kPath), .size = size, .sha256 = "", .listingURL = plain.url(kListing) });
    // Calls the lookup by itself, without a download. The file's own URL is https here, so the
    // refusal can come only from the listing's URL.
    auto refused = SetupBrainDownloader({ .brain = brain, .http = place.http }).resolveDigest();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, SetupBrainDownloader::kListingNotHTTPS);
    EXPECT_TRUE(plain.requests().empty());
}

} // namespace
} // namespace kiv::onboarding
