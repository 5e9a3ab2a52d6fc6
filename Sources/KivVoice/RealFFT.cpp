/*
 * Runs kissfft's real forward transform into a buffer made at construction and returns a view of
 * it, so each transform overwrites the coefficients that the previous call handed out.
 */
#include "KivVoice/RealFFT.h"

#include "KivBase/KIVLog.h"

#include <kiss_fftr.h>

#include <cstdio>
#include <cstdlib>

namespace kiv::voice {

struct RealFFT::Setup {
    kiss_fftr_cfg config { nullptr };
    ~Setup() { kiss_fftr_free(config); }
};

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>), "kissfft's complex must match std::complex<float>");

RealFFT::RealFFT(std::size_t size)
    : m_size(size)
    , m_setup(std::make_unique<Setup>())
    , m_output(size / 2 + 1)
{
    // A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4.
    bool powerOfTwo = size >= 2 && (size & (size - 1)) == 0;
    if (powerOfTwo)
        m_setup->config = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    if (!m_setup->config) {
        base::KIVLog::error("FFT setup failed for fftSize=" + std::to_string(size) + " — invalid log2n or out of memory", "AudioEngine");
        std::abort();
    }
}

RealFFT::~RealFFT() = default;

std::span<const std::complex<float>> RealFFT::transform(std::span<const float> input)
{
    kiss_fftr(m_setup->config, input.data(), reinterpret_cast<kiss_fft_cpx*>(m_output.data()));
    for (auto& coefficient : m_output)
        coefficient *= 2.0f;
    // kissfft writes size/2 + 1 bins; the view leaves out the last, so 512 samples give 256 of
    // 257.
    return std::span<const std::complex<float>>(m_output.data(), m_size / 2);
}

} // namespace kiv::voice
