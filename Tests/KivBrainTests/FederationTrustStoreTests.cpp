/*
 * Checks the store that decides whether a peer's key is trusted and whether a signed envelope has
 * been seen before. Trust comes from a checker registered from outside, while replay and clock
 * checks measure an envelope's `iat` against a clock the tests can set. `sawAndMark` both asks and
 * records, so the order of calls within a test matters.
 */
#include "KivBrain/Gateway/FederationTrustStore.h"

#include <gtest/gtest.h>

using namespace kiv::brain;

namespace {

// A store on a clock the test moves by hand.
struct ManualClockStore {
    double now { 1'700'000'000 };
    // The lambda holds this fixture's address, so the fixture must not be copied or moved.
    FederationTrustStore store { [this] { return now; } };
};

} // namespace

TEST(FederationTrustStore, TrustNeedsARegisteredChecker)
{
    FederationTrustStore store;
    EXPECT_FALSE(store.isConfigured());
    EXPECT_FALSE(store.isTrusted("abcd"));
    store.registerChecker([](const std::string& key) { return key == "abcd"; });
    EXPECT_TRUE(store.isConfigured());
    EXPECT_TRUE(store.isTrusted("abcd"));
    EXPECT_FALSE(store.isTrusted("ABCD"));
}

TEST(FederationTrustStore, RefusesReplayedEnvelopeUntilItsWindowPasses)
{
    ManualClockStore fixture;
    auto& store = fixture.store;
    const double iat = fixture.now;

    EXPECT_FALSE(store.sawAndMark("AbCd", "0F0F", iat));
    EXPECT_TRUE(store.sawAndMark("abcd", "0f0f", iat)); // letter case does not matter
    EXPECT_FALSE(store.sawAndMark("abcd", "1111", iat));

    fixture.now = iat + 299.5;
    EXPECT_TRUE(store.sawAndMark("abcd", "0f0f", iat));
    fixture.now = iat + 300.5;
    // At 300.5 seconds the first entry has lapsed, so the same pair counts as new and is recorded
    // again.
    EXPECT_FALSE(store.sawAndMark("abcd", "0f0f", iat + 300));
    EXPECT_TRUE(store.sawAndMark("abcd", "0f0f", iat + 300));
}

TEST(FederationTrustStore, ClockSkewWindow)
{
    ManualClockStore fixture;
    const double now = fixture.now;
    const std::pair<double, bool> cases[] = {
        { now, true },
        { now + 60, true },
        { now + 61, false },
        { now - 300, true },
        { now - 301, false },
    };
    for (const auto& [iat, inside] : cases)
        EXPECT_EQ(fixture.store.isWithinClockSkew(iat), inside) << iat - now;
}

TEST(FederationTrustStore, FullTableRefusesNewEnvelopesWithoutRememberingThem)
{
    ManualClockStore fixture;
    auto& store = fixture.store;
    for (std::size_t i = 0; i < FederationTrustStore::maxReplayEntries; ++i)
        ASSERT_FALSE(store.sawAndMark("k", std::to_string(i), fixture.now));
    // True here means refused, not seen: the table is full. The same envelope passes once the
    // others expire, which shows it was never stored.
    EXPECT_TRUE(store.sawAndMark("k", "new", fixture.now));

    fixture.now += 301; // every entry has expired
    EXPECT_FALSE(store.sawAndMark("k", "new", fixture.now));
    EXPECT_FALSE(store.sawAndMark("k", "0", fixture.now));
}

