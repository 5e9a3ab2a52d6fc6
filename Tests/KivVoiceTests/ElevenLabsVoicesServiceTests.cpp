/*
 * Runs ElevenLabsVoicesService against a local TLS server and checks the voice list, plan, error
 * and loading flag in its state. A refresh takes the current key, asks for the voices and then for
 * the subscription, and has updated the state by the time it returns, so the tests read it without
 * waiting. Time comes from a manual clock, which lets them step to the exact moment a list goes
 * stale. The last test swaps in a screen function that refuses the request, and also checks how
 * the host setting is read.
 */
#include "KivVoice/ElevenLabsVoicesService.h"

#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"
#include "VoiceTestLog.h"

#include <gtest/gtest.h>

#include "KivBase/NlohmannJson.h"

namespace kiv::voice {
namespace {

using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;
using Service = ElevenLabsVoicesService;

ScriptedReply jsonReply(int status, const nlohmann::json& body)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump() };
}

// Three entries that are treated differently: the one without an id is dropped, and the one with a
// numeric category is kept with that field unset. The ids arrive as a, b but sort by name as b, a.
const nlohmann::json threeVoices = { { "voices",
    nlohmann::json::array({
        { { "voice_id", "a" }, { "name", "beta" }, { "description", "calm" }, { "preview_url", "https://cdn.example/a.mp3" } },
        { { "name", "no id" } },
        { { "voice_id", "b" }, { "name", "Alpha" }, { "category", 7 } },
    }) } };

// Registers a good answer for both paths. They keep answering however often they are asked, and a
// test replaces one by calling reply() again for the same path.
class CatalogueTest : public ::testing::Test {
protected:
    CatalogueTest()
    {
        server.reply("GET", "/v1/voices", jsonReply(200, threeVoices));
        server.reply("GET", "/v1/user/subscription",
            jsonReply(200, { { "tier", "creator" }, { "character_count", 1200 }, { "character_limit", 100000 },
                               { "can_use_instant_voice_cloning", true }, { "next_character_count_reset_unix", 1767225600 } }));
    }

    std::unique_ptr<Service> makeService(std::string host)
    {
        Service::Options options;
        // Returns the fixture's map as it is at the time of the call, so a test can change the
        // keys after the service is built. The callback holds this, so the service must not be
        // used after the fixture is gone.
        options.keys = [this] { return keys; };
        options.apiHost = std::move(host);
        // Lets the session accept the certificate of the local TLS server.
        options.session.caFile = server.caFile();
        options.clock = clock;
        return std::make_unique<Service>(std::move(options));
    }
    std::unique_ptr<Service> makeService() { return makeService(server.baseUrl()); }

    // Counts requests for the list alone, since a refresh that fetches also asks for the
    // subscription and would blur the total.
    std::size_t voiceRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.target == "/v1/voices";
        return count;
    }

    TestHttpServer server { Transport::tls };
    // Holds a second, unrelated key, so the header checks also show that the right entry is
    // picked.
    std::map<std::string, std::string> keys { { "ELEVENLABS_API_KEY", "xi-secret" }, { "OPENAI_API_KEY", "other" } };
    std::shared_ptr<ManualScheduler> clock { std::make_shared<ManualScheduler>() };
    test::CapturedLines log;
};

TEST_F(CatalogueTest, ReadableVoicesSortedByNameAndThePlanWithTheKeyInItsOwnHeader)
{
    auto service = makeService();
    std::vector<bool> loadingSeen;
    // The callback writes to loadingSeen by reference; declared after it, the observation is
    // destroyed first.
    auto observation = service->observe([&](const Service::State& state) { loadingSeen.push_back(state.isLoading); });
    service->refresh(RefreshMode::ifStale);

    auto state = service->state();
    ASSERT_EQ(state.voices.size(), 2u);
    EXPECT_EQ(state.voices[0], (ElevenLabsVoice { "b", "Alpha", std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_EQ(state.voices[1], (ElevenLabsVoice { "a", "beta", std::nullopt, "calm", "https://cdn.example/a.mp3" }));
    EXPECT_EQ(state.lastError, std::nullopt);
    EXPECT_FALSE(state.isLoading);
    // The manual clock has not moved, so the fetch time must equal it exactly.
    EXPECT_EQ(state.lastFetchedAt, clock->now());
    EXPECT_EQ(state.subscription, (Service::Subscription { "creator", 1200, 100000, true, 1767225600 }));
    // Checks just the first and last notifications, leaving the service free to send others in
    // between.
    EXPECT_EQ(loadingSeen.front(), true);
    EXPECT_EQ(loadingSeen.back(), false);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/voices");
    EXPECT_EQ(requests[1].target, "/v1/user/subscription");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("xi-api-key"), "xi-secret");
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("xi-secret"), std::string::npos) << line;
}

TEST_F(CatalogueTest, UnusableVoiceIDsAreDroppedAndAnEmptyPlanReadsAsDefaults)
{
    // One unusable id drops its own entry and not the whole list: the path and the 65-character id
    // go, while the first voice stays.
    server.reply("GET", "/v1/voices", jsonReply(200, { { "voices", nlohmann::json::array({
        { { "voice_id", "21m00Tcm4TlvDq8ikWAM" }, { "name", "Rachel" } },
        { { "voice_id", "../../v1/history" }, { "name", "Path" } },
        { { "voice_id", std::string(65, 'x') }, { "name", "Too long" } },
        { { "voice_id", "" }, { "name", "Empty" } },
    }) } }));
    // An empty object still counts as an answer, so the plan is present and filled with defaults
    // rather than unset.
    server.reply("GET", "/v1/user/subscription", jsonReply(200, nlohmann::json::object()));
    auto service = makeService();
    service->refresh(RefreshMode::force);
    auto state = service->state();
    ASSERT_EQ(state.voices.size(), 1u);
    EXPECT_EQ(state.voices[0].voiceID, "21m00Tcm4TlvDq8ikWAM");
    EXPECT_EQ(state.subscription, (Service::Subscription { "unknown", 0, 0, false, std::nullopt }));
}

TEST_F(CatalogueTest, FailedListsKeepTheEarlierOneAndSayWhy)
{
    auto service = makeService();
    service->refresh(RefreshMode::force);
    ASSERT_EQ(service->state().voices.size(), 2u);
    // Kept for comparison, because each failing round below must leave this plan in place.
    auto plan = service->state().subscription;

    struct Case {
        ScriptedReply voices;
        std::string error;
    };
    // Errors are matched by their beginning, because the last case goes on with the parser's own
    // text. A list of numbers makes the whole payload unexpected, whereas an object without an id
    // costs just that entry.
    const std::vector<Case> cases {
        { jsonReply(401, { { "detail", "invalid key" } }), "voices HTTP 401" },
        { jsonReply(200, { { "voices", 3 } }), "voices: unexpected payload" },
        { jsonReply(200, nlohmann::json::array()), "voices: unexpected payload" },
        { jsonReply(200, { { "voices", { 1, 2 } } }), "voices: unexpected payload" },
        { { 200, {}, "{not json" }, "voices: " },
    };
    // The plan fails in each round as well, so both kept values are tested together.
    server.reply("GET", "/v1/user/subscription", { 500, {}, "down" });
    for (const auto& item : cases) {
        server.reply("GET", "/v1/voices", item.voices);
        service->refresh(RefreshMode::force);
        auto state = service->state();
        ASSERT_TRUE(state.lastError.has_value());
        // rfind with position 0 can match only at the start, so a result of 0 means the error
        // begins with the expected text.
        EXPECT_EQ(state.lastError->rfind(item.error, 0), 0u) << *state.lastError;
        EXPECT_EQ(state.voices.size(), 2u);
        EXPECT_EQ(state.subscription, plan) << "a failed plan keeps the earlier one";
        EXPECT_FALSE(state.isLoading);
    }

    server.reply("GET", "/v1/voices", jsonReply(200, threeVoices));
    service->refresh(RefreshMode::force);
    EXPECT_EQ(service->state().lastError, std::nullopt);
}

TEST_F(CatalogueTest, AFreshListIsNotAskedForAgainUntilForcedOrStale)
{
    auto service = makeService();
    service->refresh(RefreshMode::ifStale);
    // One second short of the 1800-second lifetime, so the refresh after it sends nothing.
    clock->advance(std::chrono::seconds(1799));
    service->refresh(RefreshMode::ifStale);
    EXPECT_EQ(voiceRequests(), 1u);
    service->refresh(RefreshMode::force);
    EXPECT_EQ(voiceRequests(), 2u);
    // The last fetch was the forced one, so the list is now exactly 1800 seconds old, and that age
    // already counts as stale.
    clock->advance(std::chrono::seconds(1800));
    service->refresh(RefreshMode::ifStale);
    EXPECT_EQ(voiceRequests(), 3u);

    // An empty list is always asked for again.
    server.reply("GET", "/v1/voices", jsonReply(200, { { "voices", nlohmann::json::array() } }));
    service->refresh(RefreshMode::force);
    // The clock has not moved since the forced fetch, so age alone would have skipped this
    // request. The count goes from 3 to 4 for the forced refresh and to 5 for this one.
    service->refresh(RefreshMode::ifStale);
    EXPECT_EQ(voiceRequests(), 5u);
}

TEST_F(CatalogueTest, WithoutAKeyTheCatalogueEmptiesAndNothingIsAsked)
{
    auto service = makeService();
    service->refresh(RefreshMode::force);
    ASSERT_FALSE(service->state().voices.empty());
    // The first refresh has already sent requests, so the check at the end compares with this
    // count instead of zero.
    const auto requestsBefore = server.requests().size();
    for (const auto& stored : std::vector<std::map<std::string, std::string>> { { { "ELEVENLABS_API_KEY", "" } }, {} }) {
        keys = stored;
        service->refresh(RefreshMode::force);
        auto state = service->state();
        // Unlike a failed fetch, which keeps the earlier list and plan, a missing key clears both.
        EXPECT_TRUE(state.voices.empty());
        EXPECT_EQ(state.subscription, std::nullopt);
    }
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

TEST_F(CatalogueTest, OnlyAnHTTPSHostIsAskedAndTheSettingFallsBackToTheDefault)
{
    // Has a valid list ready, so a request sent here by mistake would be answered and recorded.
    TestHttpServer plain;
    plain.reply("GET", "/v1/voices", jsonReply(200, threeVoices));
    // The default host stands in for the refused one; the screen keeps this
    // test off the real network and shows where the request would have gone.
    std::vector<std::string> asked;
    Service::Options options;
    options.keys = [this] { return keys; };
    options.apiHost = plain.baseUrl();
    // Notes the URL, then returns an error, which ends the fetch. The error surfaces in lastError
    // behind the "voices: SafeFetch: " prefix checked below.
    options.session.screen = [&](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        asked.emplace_back(url);
        return std::unexpected(std::string("not in this test"));
    };
    Service service(std::move(options));
    service.refresh(RefreshMode::force);
    EXPECT_TRUE(plain.requests().empty());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "https://api.elevenlabs.io/v1/voices");
    EXPECT_EQ(service.state().lastError.value_or("").rfind("voices: SafeFetch: ", 0), 0u);
    EXPECT_EQ(log.count("[WARN] [ElevenLabs] Cloud voice host"), 1u);

    kiv::test::TempDir folder;
    defaults::UserDefaults settings(folder.file("settings.json"));
    // Nothing is stored yet, so this is the default host.
    EXPECT_EQ(Service::apiHostFromSettings(settings), "https://api.elevenlabs.io");
    struct Case {
        std::string stored;
        std::string used;
    };
    // A trailing slash is removed, and an HTTPS scheme is recognised in capitals with the spelling
    // kept as stored. Another scheme, or an address with no host, gives the default.
    for (const auto& item : std::vector<Case> { { "https://voice.proxy.example/", "https://voice.proxy.example" },
             { "HTTPS://Voice.Example", "HTTPS://Voice.Example" }, { "http://voice.proxy.example", "https://api.elevenlabs.io" },
             { "file:///etc/passwd", "https://api.elevenlabs.io" }, { "https://", "https://api.elevenlabs.io" } }) {
        // Stops if the write fails; otherwise the next check would read the value left by the
        // previous row.
        ASSERT_TRUE(settings.setString(Service::apiHostSetting, item.stored).has_value());
        EXPECT_EQ(Service::apiHostFromSettings(settings), item.used) << item.stored;
    }
}

} // namespace
} // namespace kiv::voice
