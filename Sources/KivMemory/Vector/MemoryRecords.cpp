#include "KivMemory/Vector/MemoryRecords.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>

namespace kiv::memory {

static_assert(std::endian::native == std::endian::little, "vectors.db stores little-endian doubles as they lie in memory");

std::optional<MemorySensitivity> sensitivityFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<MemorySensitivity>(raw);
}

AddRefusal storeRefusal(std::string_view action, std::string_view path, int resultCode, std::string_view cause)
{
    std::string message = std::string(action) + " in " + std::string(path) + " failed: " + std::string(cause);
    const int primary = resultCode & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return { AddRefusal::Reason::storeBusy, message + "; another program holds " + std::string(path) + "; close it and try again" };
    return { AddRefusal::Reason::storeFailed, std::move(message) };
}

std::string encodeEmbedding(const std::vector<double>& vector)
{
    std::string bytes(vector.size() * sizeof(double), '\0');
    if (!vector.empty())
        std::memcpy(bytes.data(), vector.data(), bytes.size());
    return bytes;
}

std::vector<double> decodeEmbedding(std::string_view blob)
{
    std::vector<double> vector(blob.size() / sizeof(double));
    if (!vector.empty())
        std::memcpy(vector.data(), blob.data(), vector.size() * sizeof(double));
    return vector;
}

} // namespace kiv::memory
