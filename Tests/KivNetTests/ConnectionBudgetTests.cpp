#include "KivNet/ConnectionBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::net;

namespace {

// A connection whose pace the test sets, and which notes when it is ended.
struct Held final : HeldConnection {
    bool stalled(std::chrono::steady_clock::time_point) const override { return isStalled; }
    void end() override { ended = true; }
    std::atomic<bool> isStalled { false };
    std::atomic<bool> ended { false };
};

struct Caller {
    SharedHold hold;
    std::shared_ptr<Held> connection = std::make_shared<Held>();
};

ConnectionBudget::Settings smallBudget()
{
    ConnectionBudget::Settings settings;
    settings.descriptors = 40;
    settings.loopbackReserved = 0;
    // Room for callers ended and not yet closed.
    settings.overdraft = 4;
    settings.perGroup = 4;
    settings.stage = 8;
    settings.strangers = 12;
    settings.loopbackStrangers = 6;
    settings.eachDevice = 6;
    return settings;
}

// Admitted from `address` and watched; settled unless `standing` is staged.
Caller admitted(const std::shared_ptr<ConnectionBudget>& budget, const std::string& address, CallerStanding standing,
    const std::string& device = {}, bool loopback = false)
{
    Caller caller;
    caller.hold = budget->admit(address, loopback);
    if (!caller.hold)
        return caller;
    caller.hold->watch(caller.connection);
    if (standing != CallerStanding::staged && !caller.hold->settle(standing, device))
        caller.hold.reset();
    return caller;
}

} // namespace

TEST(ConnectionBudgetTests, AFullStageEndsItsOldestHeadForANewcomer)
{
    auto budget = std::make_shared<ConnectionBudget>(smallBudget());
    std::vector<Caller> heads;
    for (int i = 0; i < 8; ++i) {
        heads.push_back(admitted(budget, "10.0.0." + std::to_string(i), CallerStanding::staged));
        heads.back().connection->isStalled = true;
    }
    auto newcomer = admitted(budget, "10.0.1.1", CallerStanding::staged);
    ASSERT_TRUE(newcomer.hold);
    EXPECT_TRUE(heads.front().connection->ended);
    EXPECT_FALSE(heads[1].connection->ended);
    EXPECT_FALSE(heads.front().hold->held());
    // Settled, a caller leaves the stage: heads come in beside it without ending it.
    ASSERT_TRUE(newcomer.hold->settle(CallerStanding::owner));
    heads.push_back(admitted(budget, "10.0.1.2", CallerStanding::staged));
    EXPECT_TRUE(heads.back().hold);
    EXPECT_FALSE(newcomer.connection->ended);
}

// Strangers whose bodies keep their pace hold their part and no more; a
// caller with a token still settles, and when the pool itself is full it
// ends the stranger that has held longest.
TEST(ConnectionBudgetTests, StrangersHoldTheirPartAndACallerWithATokenEndsTheLongestHeldForRoom)
{
    auto settings = smallBudget();
    settings.descriptors = 20;
    auto budget = std::make_shared<ConnectionBudget>(settings);
    std::vector<Caller> strangers;
    for (int i = 0; i < 12; ++i) {
        strangers.push_back(admitted(budget, "10.0.0." + std::to_string(i % 4), CallerStanding::stranger));
        ASSERT_TRUE(strangers.back().hold) << i;
    }
    EXPECT_FALSE(admitted(budget, "10.0.0.9", CallerStanding::stranger).hold) << "past the strangers' part";
    EXPECT_FALSE(admitted(budget, "127.0.0.1", CallerStanding::stranger, {}, true).hold) << "a tokenless local program is a stranger";
    std::vector<Caller> known;
    for (int i = 0; i < 6; ++i)
        known.push_back(admitted(budget, "10.0.2." + std::to_string(i), CallerStanding::device, "device A"));
    for (const auto& caller : known)
        EXPECT_TRUE(caller.hold);
    for (const auto& caller : strangers)
        EXPECT_FALSE(caller.connection->ended);
    // 18 of 20 held: the owner's third descriptor ends the oldest stranger, however live.
    auto owner = admitted(budget, "10.0.3.1", CallerStanding::owner);
    ASSERT_TRUE(owner.hold);
    EXPECT_TRUE(owner.hold->grow(3));
    EXPECT_TRUE(strangers.front().connection->ended);
    EXPECT_FALSE(strangers[1].connection->ended);
    // A stalled stranger makes room for a stranger.
    strangers[5].connection->isStalled = true;
    EXPECT_TRUE(admitted(budget, "10.0.0.9", CallerStanding::stranger).hold);
    EXPECT_TRUE(strangers[5].connection->ended);
}

// However many addresses it calls from, a device is one caller with its own cap.
TEST(ConnectionBudgetTests, ADeviceIsOneCallerAcrossItsAddresses)
{
    auto budget = std::make_shared<ConnectionBudget>(smallBudget());
    std::vector<Caller> fromMany;
    for (int address = 0; address < 8; ++address)
        fromMany.push_back(admitted(budget, "10.0.0." + std::to_string(address), CallerStanding::device, "device A"));
    std::size_t held = 0;
    for (const auto& caller : fromMany)
        held += caller.hold ? 1 : 0;
    EXPECT_EQ(held, 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(admitted(budget, "10.0.9.9", CallerStanding::device, "device B").hold) << "another device, from one address, " << i;
    // A device is not counted against the host it calls from.
    std::vector<Caller> strangers;
    for (int i = 0; i < 4; ++i)
        strangers.push_back(admitted(budget, "10.0.0.1", CallerStanding::stranger));
    for (const auto& caller : strangers)
        EXPECT_TRUE(caller.hold);
}
