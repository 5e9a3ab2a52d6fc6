/*
 * Runs the balances service against a local scripted HTTP server and compares the rows it builds.
 * Each test scripts the replies, makes a service with chosen keys, calls refresh and then reads
 * balances, whose rows come in a fixed order. The requests the server recorded show when the
 * service went to the network and which headers it sent.
 */
#include "KivUsage/ProviderBalancesService.h"

#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

namespace kiv::usage {
namespace {

using Status = ProviderBalance::Status;
using kiv::test::ScriptedReply;

// Stands in the display field of the error and unsupported rows compared below, and inside some
// details.
const std::string dash = "\xE2\x80\x94";

// Owns the server that the service's hosts point to, so it must be declared before the service and
// outlive it. The key lambda holds its own copy of the map.
struct Providers {
    kiv::test::TestHttpServer server;

    ProviderBalancesService service(std::map<std::string, std::string> keys)
    {
        ProviderBalanceHosts hosts;
        hosts.openAI = hosts.elevenLabs = hosts.deepSeek = server.baseUrl();
        return ProviderBalancesService([keys] { return keys; }, hosts, "en_US");
    }

    void json(std::string path, int status, std::string body)
    {
        server.reply("GET", std::move(path), ScriptedReply { status, { { "Content-Type", "application/json" } }, std::move(body) });
    }
};

// An empty key counts as no key. The refresh still completes: it sets the fetch time although
// nothing was requested.
TEST(ProviderBalancesTest, NoKeysGiveFourNoKeyRowsWithoutARequest)
{
    Providers providers;
    auto service = providers.service({ { "OPENAI_API_KEY", "" } });
    service.refresh(RefreshMode::ifStale);
    auto rows = service.balances();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back(row.provider);
        EXPECT_EQ(row.status, Status::noKey);
        EXPECT_FALSE(row.display);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "OpenAI", "ElevenLabs", "DeepSeek", "Anthropic" }));
    EXPECT_TRUE(providers.server.requests().empty());
    EXPECT_NE(service.lastFetchedAt(), std::chrono::system_clock::time_point {});
    EXPECT_FALSE(service.isLoading());
}

// A failed answer is kept as fresh too: after the 403 a second ifStale refresh sends nothing, and
// only force asks again. Providers without a key add no requests to the counts.
TEST(ProviderBalancesTest, FreshRowsAreKeptUnlessForced)
{
    Providers providers;
    providers.json("/v1/user/subscription", 403, "{}");
    auto service = providers.service({ { "ELEVENLABS_API_KEY", "el-key" } });
    service.refresh(RefreshMode::ifStale);
    EXPECT_EQ(providers.server.requests().size(), 1u);
    EXPECT_EQ(providers.server.requests()[0].header("xi-api-key"), "el-key");
    service.refresh(RefreshMode::ifStale);
    EXPECT_EQ(providers.server.requests().size(), 1u);
    service.refresh(RefreshMode::force);
    EXPECT_EQ(providers.server.requests().size(), 2u);
    EXPECT_EQ(service.balances()[1], (ProviderBalance { "ElevenLabs", Status::error, dash, std::nullopt, "HTTP 403" }));
}

TEST(ProviderBalancesTest, ReadsEachProvidersFigures)
{
    Providers providers;
    // 100 granted less 25 used leaves $75.00, and 25 / 100 gives the used fraction 0.25.
    providers.json("/dashboard/billing/credit_grants", 200, R"({"total_granted":100,"total_used":25})");
    // Use above the limit is held at the ends: 12,000 of 10,000 leaves 0 characters, not -2,000,
    // and a fraction of 1.0, not 1.2. The detail still shows the real figures.
    providers.json("/v1/user/subscription", 200, R"({"character_count":12000,"character_limit":10000,"tier":"free"})");
    // The USD entry is chosen although CNY comes first, and the amounts are read from strings.
    providers.json("/user/balance", 200,
        R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"9"},{"currency":"USD","total_balance":"4.5","granted_balance":"1","topped_up_balance":"3.5"}]})");
    auto service = providers.service({ { "OPENAI_API_KEY", "sk" }, { "ELEVENLABS_API_KEY", "el" }, { "DEEPSEEK_API_KEY", "ds" },
        { "ANTHROPIC_API_KEY", "an" } });
    service.refresh(RefreshMode::force);
    auto rows = service.balances();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (ProviderBalance { "OpenAI", Status::ok, "$75.00 left", 0.25, "of $100.00 granted" }));
    EXPECT_EQ(rows[1], (ProviderBalance { "ElevenLabs", Status::ok, "0 chars left", 1.0, "Tier: free " + dash + " 12,000 / 10,000" }));
    EXPECT_EQ(rows[2], (ProviderBalance { "DeepSeek", Status::ok, "$4.50 left", std::nullopt, "Granted $1.00 \xC2\xB7 Topped $3.50" }));
    EXPECT_EQ(rows[3], (ProviderBalance { "Anthropic", Status::unsupported, dash, std::nullopt, "Console balance only " + dash + " no public API" }));
    for (const auto& request : providers.server.requests()) {
        // This provider takes its key in the xi-api-key header, so it is left out of the Bearer
        // check.
        if (request.target != "/v1/user/subscription") {
            EXPECT_TRUE(request.header("Authorization")->starts_with("Bearer "));
        }
    }
}

// The same kind of bad body ends differently: OpenAI's 500 becomes an unsupported row that names
// its usage page, while ElevenLabs' unreadable 200 becomes an error. DeepSeek's false flag keeps
// the status ok and changes only the detail.
TEST(ProviderBalancesTest, UnexpectedAnswersBecomeRowsOfTheirOwn)
{
    Providers providers;
    providers.json("/dashboard/billing/credit_grants", 500, "not json");
    providers.json("/v1/user/subscription", 200, "not json");
    providers.json("/user/balance", 200, R"({"is_available":false,"balance_infos":[{"total_balance":4}]})");
    auto service = providers.service({ { "OPENAI_API_KEY", "sk" }, { "ELEVENLABS_API_KEY", "el" }, { "DEEPSEEK_API_KEY", "ds" } });
    service.refresh(RefreshMode::force);
    auto rows = service.balances();
    EXPECT_EQ(rows[0].status, Status::unsupported);
    EXPECT_EQ(rows[0].detail, "platform.openai.com/usage");
    EXPECT_EQ(rows[1].status, Status::error);
    // The wording of a parse error is left open; only its presence is required.
    EXPECT_TRUE(rows[1].detail && !rows[1].detail->empty());
    EXPECT_EQ(rows[2], (ProviderBalance { "DeepSeek", Status::ok, "$0.00 left", std::nullopt, "API marked unavailable" }));
}

} // namespace
} // namespace kiv::usage
