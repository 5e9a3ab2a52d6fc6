/*
 * Checks that the desktop mode bridge counts a change only when a stored value really changes,
 * tells its observers about it, and drops audio flags that nobody keeps asserting. The first two
 * tests drive the setters and compare the version counter and an observer's tally. The audio test
 * instead runs against the watchdog's own thread, so it polls with a time limit before it reads
 * the results. A last short test covers the mesh status bridge, which answers with whatever its
 * installed provider returns.
 */
#include "KivBrain/DesktopModeBridge.h"

#include "KivBrain/Mesh/MeshStatusBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kiv::brain;
using namespace std::chrono_literals;

namespace {

// Polls every 5 ms. The predicate is tried before the clock is looked at, so it runs at least once
// even with a zero limit. A predicate that blocks is not interrupted, so the limit holds only
// between calls.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

TEST(BridgeTests, MirrorsRaiseTheVersionOnlyOnChange)
{
    DesktopModeBridge bridge;
    EXPECT_EQ(bridge.currentLocalModel(), "gemma4:26b");
    // Three calls that must not count: false is already the stored value, a model name of blanks
    // alone is ignored, and the third repeats the current name.
    bridge.setWalkieTalkieVisible(false);
    bridge.setCurrentLocalModelMirror(" \t ");
    bridge.setCurrentLocalModelMirror("gemma4:26b");
    EXPECT_EQ(bridge.companionModesVersion(), 0);

    bridge.setWalkieTalkieVisible(true);
    bridge.setWalkieTalkieVisible(true);
    EXPECT_EQ(bridge.companionModesVersion(), 1);
    // Trimming takes the leading tab and space and the one trailing space, then stops at the line
    // break, so the space before that break survives.
    bridge.setCurrentLocalModelMirror("\t qwen3:8b \n ");
    EXPECT_EQ(bridge.currentLocalModel(), "qwen3:8b \n") << "line breaks are not blanks here";
    bridge.setCurrentThreadIDMirror("  ");
    EXPECT_EQ(bridge.companionModesVersion(), 2) << "an empty thread id equal to the stored one changes nothing";
    bridge.setCurrentThreadIDMirror(" t1 ");
    EXPECT_EQ(bridge.currentThreadID(), "t1");
    EXPECT_EQ(bridge.companionModesVersion(), 3);
}

TEST(BridgeTests, ObserversHearEveryRiseOfTheVersionAndNothingAfterRemoval)
{
    DesktopModeBridge bridge;
    // The observer adds 10 when it sees the mode active and 1 when it does not, so the total also
    // shows that the new value is stored before observers are called.
    std::atomic<int> heard { 0 };
    // An observer reads the bridge back: it is called without the lock.
    auto id = bridge.addModesObserver([&] { heard += bridge.isZuraziruActive() ? 10 : 1; });
    bridge.setZuraziruActive(true);
    bridge.setZuraziruActive(true);
    std::thread([&] { bridge.setWalkieTalkieVisible(true); }).join();
    bridge.setCurrentLocalModelMirror("qwen3:8b");
    bridge.setCurrentThreadIDMirror("t1");
    // Five setter calls make four changes, as the second `true` repeats the first: 4 × 10 = 40.
    // One of them comes from another thread and is heard all the same.
    EXPECT_EQ(heard.load(), 40);
    EXPECT_EQ(bridge.companionModesVersion(), 4);

    bridge.removeModesObserver(id);
    bridge.setZuraziruActive(false);
    EXPECT_EQ(heard.load(), 40);
}

TEST(BridgeTests, UnassertedAudioFlagsAreHandedBackToTheDesktop)
{
    DesktopModeBridge bridge({ .checkInterval = 10ms, .assertionLifetime = 150ms });
    std::atomic<int> micReleases { 0 };
    std::atomic<int> audioReleases { 0 };
    // A call with `true` adds 100 and one with `false` adds 1, so a total of exactly 1 means a
    // single release and no echo of the mirror setters back to the desktop.
    bridge.updateSlots([&](DesktopModeSlots& slots) {
        slots.applyMuteDesktopMic = [&](bool muted) { micReleases += muted ? 100 : 1; };
        slots.applyIOSMirrorOwnsAudio = [&](bool owns) { audioReleases += owns ? 100 : 1; };
    });

    bridge.setMuteDesktopMicMirror(true);
    bridge.setIOSMirrorOwnsAudioMirror(true);
    // Taken before the assertion, so the time measured below cannot come out shorter than the
    // lifetime the watchdog grants.
    auto assertedAt = std::chrono::steady_clock::now();
    bridge.noteAudioFlagsAsserted();
    auto version = bridge.companionModesVersion();

    ASSERT_TRUE(eventually([&] { return !bridge.muteDesktopMic() && !bridge.iosMirrorOwnsAudio(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - assertedAt, 150ms);
    // Each of the two dropped flags raises the version by one.
    EXPECT_EQ(bridge.companionModesVersion(), version + 2);
    // The desktop is told after the flags drop, from the watchdog's thread.
    EXPECT_TRUE(eventually([&] { return micReleases.load() == 1 && audioReleases.load() == 1; }))
        << "mic " << micReleases.load() << ", audio " << audioReleases.load();
    EXPECT_TRUE(eventually([&] { return !bridge.isAudioWatchdogRunning(); })) << "nothing left to guard";

    // A flag set again starts a new watchdog; asserting in time keeps it.
    bridge.setMuteDesktopMicMirror(true);
    // Six rounds of 40 ms last about 240 ms, well past the 150 ms lifetime, so the flag can only
    // survive because each assertion renews it.
    for (int i = 0; i < 6; ++i) {
        bridge.noteAudioFlagsAsserted();
        std::this_thread::sleep_for(40ms);
    }
    EXPECT_TRUE(bridge.muteDesktopMic());
    EXPECT_TRUE(bridge.isAudioWatchdogRunning());
}

TEST(BridgeTests, MeshStatusIsEmptyUntilAProviderIsInstalled)
{
    MeshStatusBridge bridge;
    EXPECT_EQ(bridge.status(), MeshStatusBridge::Status::empty());
    MeshStatusBridge::Status starting { false, "n1", "fp", 2, 5, 7000 };
    bridge.setStatusProvider([starting] { return starting; });
    EXPECT_EQ(bridge.status(), starting);
}
