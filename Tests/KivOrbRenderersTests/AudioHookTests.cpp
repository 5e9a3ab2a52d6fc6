/*
 * Tests the process-wide slot that holds the audio provider and the sample a frame takes from it.
 * A frame goes through AudioSample::current, which reads the installed provider, or through read
 * with a provider given directly. Since the slot is shared by every test in the process, a test
 * that installs a provider puts null back at its end, which brings the silent one back.
 */
#include "KivOrbRenderers/OrbFrame.h"
#include "KivTheme/AudioLevelProviding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace kiv;

namespace {

// Gives one value for the level and for each band, and the bins it was built with.
class FixedProvider final : public theme::AudioLevelProviding {
public:
    explicit FixedProvider(float value, std::vector<float> bins = {})
        : m_value(value)
        , m_bins(std::move(bins))
    {
    }
    float level() const override { return m_value; }
    float bass() const override { return m_value; }
    float mid() const override { return m_value; }
    float high() const override { return m_value; }
    float presence() const override { return m_value; }
    std::vector<float> bins() const override { return m_bins; }
    void addVisibleView() override { ++views; }
    void removeVisibleView() override { --views; }
    int views { 0 };

private:
    float m_value;
    std::vector<float> m_bins;
};

} // namespace

TEST(AudioHook, UntilAProviderIsInstalledTheSlotHoldsTheSilentOneAndPuttingNoneBackRestoresIt)
{
    auto first = theme::AvatarAudio::provider();
    // Pointers are compared, not readings: the slot must hold the one shared silent provider
    // itself.
    EXPECT_EQ(first.get(), theme::NullAudioLevelProvider::shared().get());
    EXPECT_EQ(theme::AvatarAudio::provider().get(), first.get());
    auto silence = orbs::AudioSample::current();
    EXPECT_EQ(silence.level, 0);
    EXPECT_EQ(silence.bass + silence.mid + silence.high + silence.presence, 0);
    EXPECT_TRUE(silence.bins.empty());

    auto loud = std::make_shared<FixedProvider>(0.7f, std::vector<float> { 0.5f });
    theme::AvatarAudio::setProvider(loud);
    EXPECT_FLOAT_EQ(orbs::AudioSample::current().level, 0.7f);
    theme::AvatarAudio::setProvider(nullptr);
    EXPECT_EQ(theme::AvatarAudio::provider().get(), theme::NullAudioLevelProvider::shared().get());
}

TEST(AudioHook, AProviderReplacedWhileAFrameReadsItStaysAliveForThatFrame)
{
    std::atomic<bool> stop { false };
    std::thread swapper([&] {
        // Each swap drops the slot's hold on the previous provider, often while the other thread
        // is reading. The read stays valid because the frame keeps a hold of its own on the
        // provider.
        for (int swap = 0; swap < 2000; ++swap)
            theme::AvatarAudio::setProvider(std::make_shared<FixedProvider>(static_cast<float>(swap % 2)));
        stop = true;
    });
    float total = 0;
    while (!stop) {
        auto sample = orbs::AudioSample::current();
        // The sum gives the reads a use. The providers report 0 or 1, so it cannot fall below
        // zero.
        total += sample.level + sample.bass;
    }
    swapper.join();
    // Done after the join, so no later swap can replace the silent provider again.
    theme::AvatarAudio::setProvider(nullptr);
    EXPECT_GE(total, 0);
}

TEST(AudioHook, ValuesThatAreNotFiniteNumbersReadAsSilence)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Both infinities are tried as well as NaN: a test for NaN alone would let them through, and a
    // lower bound of zero would stop just the negative one.
    for (float odd : { kNaN, kInfinity, -kInfinity }) {
        FixedProvider provider(odd, { odd, 0.25f });
        auto sample = orbs::AudioSample::read(provider);
        EXPECT_EQ(sample.level, 0);
        EXPECT_EQ(sample.bass, 0);
        EXPECT_EQ(sample.presence, 0);
        // The odd bin becomes 0 in its own place and its finite neighbour is kept, so the bins do
        // not shift.
        EXPECT_EQ(sample.bins, (std::vector<float> { 0, 0.25f }));
    }
}
