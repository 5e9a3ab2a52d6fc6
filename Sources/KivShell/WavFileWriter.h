#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"

#include <cstdint>
#include <span>
#include <string>

namespace kiv::shell {

// A WAV file of one channel of 32-bit float samples, written as samples
// come; the header's sizes are brought up to date after every append, so
// the file on disk is complete whenever an append has returned.
class WavFileWriter {
public:
    static constexpr std::size_t headerBytes = 44;

    // Takes over `descriptor`, an empty file opened for writing.
    static Expected<WavFileWriter> create(base::FileDescriptor descriptor, std::string path, std::uint32_t sampleRate);

    // Refused once the file would outgrow what a WAV header can describe.
    Expected<void> append(std::span<const float> samples);
    std::int64_t samplesWritten() const { return m_samplesWritten; }
    const std::string& path() const { return m_path; }

private:
    WavFileWriter(base::FileDescriptor descriptor, std::string path, std::uint32_t sampleRate);
    Expected<void> writeHeader();

    base::FileDescriptor m_descriptor;
    std::string m_path;
    std::uint32_t m_sampleRate;
    std::int64_t m_samplesWritten { 0 };
};

} // namespace kiv::shell
