#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kiv::voice {

// A forward real FFT of a fixed power-of-two size over kissfft, scaled as the
// analysers expect: each coefficient is twice the plain DFT's. Its set-up and
// output are made once; `transform` allocates nothing.
class RealFFT {
public:
    // Stops the process when the set-up cannot be made (out of memory or a
    // size that is not a power of two): the analysers cannot run without it.
    explicit RealFFT(std::size_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t size() const { return m_size; }
    // Transforms `input` (exactly `size()` samples) and returns its size/2
    // coefficients, index 0 holding the DC term (which the analysers never read).
    std::span<const std::complex<float>> transform(std::span<const float> input);

private:
    struct Setup;

    std::size_t m_size;
    std::unique_ptr<Setup> m_setup;
    std::vector<std::complex<float>> m_output;
};

} // namespace kiv::voice
