#include "KivShell/WavFileWriter.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace kiv::shell {

namespace {

constexpr std::uint16_t ieeeFloatFormat = 3;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bitsPerSample = 32;
constexpr std::uint32_t bytesPerFrame = channels * bitsPerSample / 8;
static_assert(std::endian::native == std::endian::little, "WAV fields are little-endian");

void put(std::array<char, WavFileWriter::headerBytes>& header, std::size_t offset, const void* value, std::size_t size)
{
    std::memcpy(header.data() + offset, value, size);
}

Expected<void> writeAllAt(int descriptor, const char* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        auto written = ::pwrite(descriptor, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return std::unexpected(systemError("pwrite", "audio file"));
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return {};
}

} // namespace

WavFileWriter::WavFileWriter(base::FileDescriptor descriptor, std::string path, std::uint32_t sampleRate)
    : m_descriptor(std::move(descriptor))
    , m_path(std::move(path))
    , m_sampleRate(sampleRate)
{
}

Expected<WavFileWriter> WavFileWriter::create(base::FileDescriptor descriptor, std::string path, std::uint32_t sampleRate)
{
    WavFileWriter writer(std::move(descriptor), std::move(path), sampleRate);
    KIV_TRY(writer.writeHeader());
    return writer;
}

Expected<void> WavFileWriter::writeHeader()
{
    auto dataBytes = static_cast<std::uint32_t>(m_samplesWritten * bytesPerFrame);
    std::uint32_t riffBytes = dataBytes + headerBytes - 8;
    std::uint32_t formatBytes = 16;
    std::uint32_t byteRate = m_sampleRate * bytesPerFrame;
    std::uint16_t blockAlign = bytesPerFrame;
    std::array<char, headerBytes> header {};
    put(header, 0, "RIFF", 4);
    put(header, 4, &riffBytes, 4);
    put(header, 8, "WAVEfmt ", 8);
    put(header, 16, &formatBytes, 4);
    put(header, 20, &ieeeFloatFormat, 2);
    put(header, 22, &channels, 2);
    put(header, 24, &m_sampleRate, 4);
    put(header, 28, &byteRate, 4);
    put(header, 32, &blockAlign, 2);
    put(header, 34, &bitsPerSample, 2);
    put(header, 36, "data", 4);
    put(header, 40, &dataBytes, 4);
    return writeAllAt(m_descriptor.get(), header.data(), header.size(), 0);
}

Expected<void> WavFileWriter::append(std::span<const float> samples)
{
    constexpr auto largestData = std::numeric_limits<std::uint32_t>::max() - headerBytes;
    if ((m_samplesWritten + static_cast<std::int64_t>(samples.size())) * bytesPerFrame > static_cast<std::int64_t>(largestData))
        return fail("The recording has reached the largest size a WAV file can hold");
    auto offset = static_cast<off_t>(headerBytes + m_samplesWritten * bytesPerFrame);
    KIV_TRY(writeAllAt(m_descriptor.get(), reinterpret_cast<const char*>(samples.data()), samples.size_bytes(), offset));
    m_samplesWritten += static_cast<std::int64_t>(samples.size());
    return writeHeader();
}

} // namespace kiv::shell
