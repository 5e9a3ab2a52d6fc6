/*
 * Folds each new reading into the stored one field by field, keeping the larger value; microphone
 * readings let the stored value decay first.
 */
#include "KivVoice/AvatarLevels.h"

#include <algorithm>

namespace kiv::voice {

namespace {

template <typename Fold>
void foldEach(AvatarReading& stored, const AvatarReading& incoming, Fold fold)
{
    stored.level = fold(stored.level, incoming.level);
    stored.bass = fold(stored.bass, incoming.bass);
    stored.mid = fold(stored.mid, incoming.mid);
    stored.high = fold(stored.high, incoming.high);
    stored.presence = fold(stored.presence, incoming.presence);
}

} // namespace

void AvatarLevels::applyMic(const AvatarReading& reading)
{
    // From 1.0, silent buffers give 0.6, 0.36 and 0.216, while a reading above the decayed value
    // replaces it at once.
    foldEach(m_reading, reading, [](float stored, float incoming) { return std::max(stored * kMicDecay, incoming); });
}

void AvatarLevels::applyOutput(const AvatarReading& reading)
{
    foldEach(m_reading, reading, [](float stored, float incoming) { return std::max(stored, incoming); });
}

void AvatarLevels::applyBins(std::span<const float> bins)
{
    if (bins.size() != kBinCount)
        return;
    if (m_bins.size() != kBinCount)
        m_bins.assign(kBinCount, 0.0f);
    // Exactly 0.08 is kept; anything lower becomes 0.
    for (std::size_t i = 0; i < kBinCount; ++i)
        m_bins[i] = bins[i] >= kBinFloor ? bins[i] : 0.0f;
}

} // namespace kiv::voice
