// forge_fetch_from_peer in the program: a bundle the program itself
// published is served by a second gateway (a fake of the peer's published
// module routes on this machine's own network address, since the peer
// screen refuses loopback) and lands in the program's quarantine only when
// whole and consistent; the caps, the peer screen and the token rule hold.

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "RunningDesktop.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "kiv.draft.metronome";
// The publish time with dashes for colons, 03:26:03 becoming 03-26-03. It names the bundle's
// folder in the quarantine and is spelled out again in kRoute, so the target, the stamp and the
// route have to change together.
constexpr const char* kStamp = "2026-05-05T03-26-03Z";
constexpr const char* kRoute = "/v1/modules/published/kiv.draft.metronome/2026-05-05T03-26-03Z";

// The first IPv4 address of this machine that is neither loopback nor
// link-local: where a peer on the same network would reach us.
std::optional<std::string> networkAddress()
{
    ifaddrs* list = nullptr;
    // On failure there is no list to free; past this point each path runs through freeifaddrs.
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test has to come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // s_addr is already in network byte order, which is what inet_ntop takes, so nothing is
        // swapped here.
        auto bytes = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &bytes, text, sizeof text);
        std::string address(text);
        // A rejected address leaves `found` empty and the loop goes on to the next interface; the
        // first accepted one ends it.
        if (!address.starts_with("127.") && !address.starts_with("169.254."))
            found = address;
    }
    ::freeifaddrs(list);
    return found;
}

// One program and one published bundle serve the whole suite, while each test gets a peer of its
// own. Tests therefore share the program's quarantine, and SetUp has to empty it.
class PeerFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_address = networkAddress();
        // Without a usable address the shared members stay null, and SetUp then skips each test
        // before its body could touch them.
        if (!s_address)
            return;
        application();
        s_home = std::make_unique<kiv::test::TempDir>();
        // Set before the program is built, so that the first test can tell whether this token
        // turns up in a request to the peer.
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", "this-machines-own-token");
        auto options = desktopOptions({ .root = s_home->path() });
        // The wall clock stands still at the moment kStamp spells, so the published bundle agrees
        // with the constants the routes and folders are built from.
        auto now = time::parseIso8601("2026-05-05T03:26:03Z").value();
        options.wallClock = [now] { return now; };
        s_program = std::make_unique<KivDesktopApp>(std::move(options));
        auto& store = s_program->forge().services().draftStore();
        auto draft = store.create("Metronome").value();
        // The first test expects this exact text in the quarantine, and the altering peer
        // recognises the file by it.
        ASSERT_TRUE(store.writeFile(draft.id, "Resources/canvas-source.html", "<p>tick</p>"));
        auto receipt = store.publish(draft.id);
        ASSERT_TRUE(receipt) << receipt.error().message;
        s_bundle = receipt->bundleDirectory;
    }
    static void TearDownTestSuite()
    {
        // The program goes first, while the folder it is rooted in and its environment still
        // exist. After a skipped suite these pointers are null and reset does nothing.
        s_program.reset();
        s_token.reset();
        s_home.reset();
    }
    void SetUp() override
    {
        if (!s_address)
            GTEST_SKIP() << "no network address besides loopback on this machine";
        // A new server starts with an empty request log, which the request counts in the tests
        // rely on.
        peer = std::make_unique<kiv::test::TestHttpServer>(kiv::test::Transport::plain, *s_address);
        // What an earlier test fetched would otherwise still be there; remove_all accepts a folder
        // that does not exist.
        fs::remove_all(quarantine());
    }

    static std::string quarantine() { return s_home->path() + "/data/virurodo-quarantine"; }
    static std::string manifestBytes() { return base::readFile(s_bundle + "/manifest.json").value(); }

    // The peer's routes over the published bundle; `alter` changes a file's
    // bytes on the way.
    void serve(const nlohmann::json& listing, const std::string& manifest, std::function<std::string(std::string)> alter = {})
    {
        peer->reply("GET", "/v1/modules/published", { 200, { { "Content-Type", "application/json" } }, listing.dump() });
        peer->reply("GET", std::string(kRoute) + "/manifest.json", { 200, {}, manifest });
        // The handler runs long after serve() has returned, so it holds its own copy of `alter`.
        peer->handle("GET", std::string(kRoute) + "/file", [alter](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            // Everything after "path=" counts as the file's path, without any decoding, so it has
            // to be the last parameter of the request.
            auto path = request.target.substr(request.target.find("path=") + 5);
            auto bytes = base::readFile(s_bundle + "/" + path);
            if (!bytes)
                return { 404, {}, "no such file" };
            // An empty `alter` tests as false and the bytes go out as they were published.
            return { 200, {}, alter ? alter(*bytes) : *bytes };
        });
    }
    nlohmann::json listing(const std::string& fetchPath = kRoute) const
    {
        // nlohmann reads a list of pairs with string keys as an object, so the extra pair of
        // braces is what makes `published` an array holding one entry.
        return { { "published", { { { "targetAppId", kTarget }, { "publishedAt", "2026-05-05T03:26:03Z" }, { "fetchPath", fetchPath } } } } };
    }
    // The text the model reads, whether the fetch worked or failed.
    static std::string said(const Expected<std::string>& answer) { return answer ? *answer : answer.error().message; }
    std::string fetch(nlohmann::json arguments) const
    {
        // emplace leaves a key alone that is already there, so a test can name its own
        // target_app_id and still get the peer's URL filled in. The slash added here also checks
        // that a base URL ending in one works.
        arguments.emplace("peer_url", peer->baseUrl() + "/");
        arguments.emplace("target_app_id", kTarget);
        return said(s_program->forge().tools().execute("forge_fetch_from_peer", arguments));
    }

    std::unique_ptr<kiv::test::TestHttpServer> peer;
    static inline std::optional<std::string> s_address;
    static inline std::unique_ptr<kiv::test::TempDir> s_home;
    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<KivDesktopApp> s_program;
    static inline std::string s_bundle;
};

TEST_F(PeerFetchTest, ASignedBundleLandsWholeAndMarkedWithOnlyTheCallersTokenSent)
{
    serve(listing(), manifestBytes());
    // A failed fetch answers with plain text. With exceptions off that parses to a discarded
    // value, and the next line fails the test instead of a throw ending it.
    auto answer = nlohmann::json::parse(fetch(nlohmann::json::object()), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << answer;
    auto folder = quarantine() + "/" + kTarget + "/" + kStamp;
    EXPECT_EQ(answer["manifest_path"], folder + "/manifest.json");
    EXPECT_EQ(answer["stamp"], kStamp);
    EXPECT_EQ(answer["target_app_id"], kTarget);
    // The page and Sources/ModuleEntry.cpp; the manifest is not counted.
    EXPECT_EQ(answer["files_fetched"], 2);
    EXPECT_EQ(answer["next_step"], "Call forge_install with manifest_path='" + folder + "/manifest.json' to load the bundle into this process.");
    EXPECT_EQ(base::readFile(folder + "/manifest.json").value(), manifestBytes());
    EXPECT_EQ(base::readFile(folder + "/Resources/canvas-source.html").value(), "<p>tick</p>");
    EXPECT_TRUE(didodura::hasQuarantineXattr(folder + "/Sources/ModuleEntry.cpp"));
    EXPECT_TRUE(s_program->forge().services().gate().isAcceptable(folder + "/manifest.json"));
    // This machine's own gateway token never leaves it.
    auto requests = peer->requests();
    // The listing, the manifest and the two files: 2 + 2 = 4.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_FALSE(request.header("Authorization")) << request.target;

    // A second fetch with the caller's token replaces the first as a whole.
    EXPECT_NE(fetch({ { "token", "peer-secret" }, { "stamp", "2026-05-05T03:26:03Z" } }).find("files_fetched"), std::string::npos);
    // The caller gave the stamp with colons, as publishedAt has it, and it still found the bundle
    // whose folder is named with dashes. The log keeps growing, so the second fetch's four
    // requests are numbers 4 to 7.
    requests = peer->requests();
    ASSERT_EQ(requests.size(), 8u);
    for (std::size_t index = 4; index < requests.size(); ++index)
        EXPECT_EQ(requests[index].header("Authorization"), "Bearer peer-secret") << requests[index].target;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(quarantine() + "/" + kTarget))
        entries.push_back(entry.path().filename().string());
    // A single entry means the second fetch left neither a working folder nor a second copy beside
    // the bundle.
    EXPECT_EQ(entries, std::vector<std::string> { kStamp });
}

TEST_F(PeerFetchTest, ABundleWithOneAlteredFileIsNotKept)
{
    // Only the page matches; the other file passes unchanged. Both texts have the same length, so
    // a comparison of sizes alone would not notice the change.
    serve(listing(), manifestBytes(), [](std::string bytes) { return bytes == "<p>tick</p>" ? std::string("<p>tock</p>") : bytes; });
    auto answer = fetch(nlohmann::json::object());
    EXPECT_TRUE(answer.starts_with("forge_fetch_from_peer: bundle failed verification \u2014 ")) << answer;
    EXPECT_TRUE(answer.ends_with(".")) << answer;
    // is_empty throws on a missing path, so this also relies on the fetch having made the target's
    // folder.
    EXPECT_TRUE(fs::is_empty(quarantine() + "/" + kTarget)) << "nothing of the fetch stays";
}

TEST_F(PeerFetchTest, CapsAndUnsafeEntriesStopTheFetchBeforeAnythingLands)
{
    auto manifest = nlohmann::json::parse(manifestBytes());
    nlohmann::json many = manifest;
    many["files"] = nlohmann::json::array();
    // Indexes 0 to 1000 give 1001 entries, one more than the cap allows.
    for (int index = 0; index < 1001; ++index)
        many["files"].push_back("Sources/f" + std::to_string(index) + ".cpp");
    serve(listing(), many.dump());
    EXPECT_EQ(fetch(nlohmann::json::object()), "forge_fetch_from_peer: manifest declares 1001 files, exceeds cap of 1000.");
    // Only the listing and the manifest were asked for, so the count is refused before any file is
    // requested.
    EXPECT_EQ(peer->requests().size(), 2u);

    nlohmann::json unsafe = manifest;
    // A good entry comes first, so one bad path has to stop the whole bundle and not just its own
    // file.
    unsafe["files"] = { "Sources/ModuleEntry.cpp", "../outside.txt" };
    serve(listing(), unsafe.dump());
    EXPECT_EQ(fetch(nlohmann::json::object()), "forge_fetch_from_peer: peer manifest contains unsafe path '../outside.txt'.");
    EXPECT_FALSE(fs::exists(quarantine() + "/outside.txt"));
    // Seen from the stamp's folder, "../outside.txt" would land right here, in the target's
    // folder.
    EXPECT_TRUE(fs::is_empty(quarantine() + "/" + kTarget));

    // Exactly the cap is read; a declared length one byte over fails on the
    // head, before the body.
    serve(listing(), manifestBytes());
    peer->reply("GET", std::string(kRoute) + "/manifest.json", { 200, {}, std::string(5 * 1024 * 1024 + 1, ' ') });
    EXPECT_EQ(fetch(nlohmann::json::object()),
        "forge_fetch_from_peer: manifest fetch failed: peer declared Content-Length 5242881 bytes which exceeds cap of 5242880 bytes");
    // 5 * 1024 * 1024 is 5242880 bytes, exactly the cap. The complaint about JSON below shows that
    // the size was accepted and the body, all spaces, went on to the parser.
    peer->reply("GET", std::string(kRoute) + "/manifest.json", { 200, {}, std::string(5 * 1024 * 1024, ' ') });
    EXPECT_EQ(fetch(nlohmann::json::object()), "forge_fetch_from_peer: manifest is not valid JSON.");

    peer->reply("GET", std::string(kRoute) + "/manifest.json", { 401, {}, "bad token" });
    EXPECT_EQ(fetch(nlohmann::json::object()), "forge_fetch_from_peer: manifest fetch failed: HTTP 401: bad token");
    // The manifest route still answers 401, so this message and the next come from looking through
    // the listing, ahead of any manifest request.
    EXPECT_EQ(fetch({ { "target_app_id", "kiv.draft.other" } }), "forge_fetch_from_peer: peer has no published bundle for target_app_id='kiv.draft.other'.");
    EXPECT_EQ(fetch({ { "stamp", "2026-01-01" } }), "forge_fetch_from_peer: peer has no bundle stamped '2026-01-01' for 'kiv.draft.metronome'.");
    // Called directly, because fetch() would fill in the missing target.
    auto unaddressed = s_program->forge().tools().execute("forge_fetch_from_peer", { { "peer_url", peer->baseUrl() } });
    EXPECT_FALSE(unaddressed) << "a fetch without its target is a failed call";
    EXPECT_EQ(said(unaddressed), "forge_fetch_from_peer requires `peer_url` and `target_app_id`.");
}

TEST_F(PeerFetchTest, ThePeerIsScreenedAndNoRequestLeavesIt)
{
    kiv::test::TestHttpServer elsewhere;
    // The route is the right one and only the server differs, so the refusal can rest on nothing
    // but the host. The token is passed because a followed link could carry it to that other
    // server.
    serve(listing(elsewhere.url(kRoute)), manifestBytes());
    EXPECT_EQ(fetch({ { "token", "peer-secret" } }),
        "forge_fetch_from_peer: peer entry's fetchPath leaves the peer: '" + elsewhere.url(kRoute) + "'.");
    EXPECT_TRUE(elsewhere.requests().empty());

    // The last two wrap the IPv4 loopback address in IPv6, once in the NAT64 prefix and once in
    // 6to4; 7f00 and 1 are its two halves in hex. A screen that knows only the plain forms would
    // let them through.
    for (const auto& url : { std::string("http://169.254.169.254"), elsewhere.baseUrl(), std::string("http://[::1]:1984"),
             std::string("http://[64:ff9b::7f00:1]:1984"), std::string("http://[2002:7f00:1::]:1984") }) {
        // fetch() returns only the text, and here the call also has to count as failed.
        auto answer = s_program->forge().tools().execute("forge_fetch_from_peer", { { "peer_url", url }, { "target_app_id", kTarget } });
        EXPECT_FALSE(answer) << "a refused fetch is a failed call";
        EXPECT_TRUE(said(answer).starts_with("forge_fetch_from_peer: peer_url '" + url + "' refused: Blocked: ")) << said(answer);
    }
    // One of the refused URLs was this server's own, so an empty log shows the refusal came before
    // any request was sent.
    EXPECT_TRUE(elsewhere.requests().empty());
}

} // namespace
} // namespace kiv::desktop::test
