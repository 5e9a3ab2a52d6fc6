/*
 * Turns stored values into memory records and SQLite failures into AddRefusal values. Embeddings
 * pass through encodeEmbedding on their way to a blob and decodeEmbedding on their way back, and
 * the two must agree on the byte layout. The three refusal builders start from different evidence
 * (a result code, a file already known to be damaged, a StoreState), but each one maps it to a
 * store reason, a message naming the file and a fix.
 */
#include "KivMemory/Vector/MemoryRecords.h"

#include "KivSQLite/StoreError.h"

#include <bit>
#include <cstring>

namespace kiv::memory {

static_assert(std::endian::native == std::endian::little, "vectors.db stores little-endian doubles as they lie in memory");

std::optional<MemorySensitivity> sensitivityFromRaw(int64_t raw)
{
    // Checked before the cast, so -1 or 4 gives nullopt and never an enum value without a name.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<MemorySensitivity>(raw);
}

AddRefusal storeRefusal(std::string_view action, std::string_view path, int resultCode, std::string_view cause)
{
    using Reason = AddRefusal::Reason;
    // Only the result code picks the reason; the cause text just goes into the message. A cause
    // other than the three named below ends as storeFailed.
    const auto why = sqlite::writeCause(resultCode);
    const Reason reason = why == sqlite::WriteCause::held ? Reason::storeBusy
        : why == sqlite::WriteCause::damaged               ? Reason::storeDamaged
        : why == sqlite::WriteCause::diskFull              ? Reason::diskFull
                                                           : Reason::storeFailed;
    return { reason, std::string(action) + " in " + std::string(path) + " failed: " + std::string(cause) + "; " + sqlite::writeRefusalAdvice(why, path, kMemoryBackupsFolder),
        sqlite::writeCauseFix(why, kMemoryBackupsFolder) };
}

AddRefusal unreadableRefusal(std::string_view path, std::string_view cause)
{
    const auto fix = sqlite::writeCauseFix(sqlite::WriteCause::damaged, kMemoryBackupsFolder);
    return { AddRefusal::Reason::storeDamaged, std::string(path) + " cannot be read: " + std::string(cause) + "; " + fix, fix };
}

AddRefusal stateRefusal(const sqlite::StoreState& state)
{
    using Reason = AddRefusal::Reason;
    using Cause = sqlite::StoreCause;
    const Reason reason = state.cause == Cause::held                                          ? Reason::storeBusy
        : state.cause == Cause::damaged || state.cause == Cause::notADatabase                 ? Reason::storeDamaged
        : state.cause == Cause::diskFull                                                      ? Reason::diskFull
                                                                                              : Reason::storeFailed;
    // Asked for once and used twice, so the message ends in exactly the words that the fix field
    // carries.
    auto fix = state.fix(kMemoryBackupsFolder);
    return { reason, state.error() + "; " + fix, fix };
}

std::string encodeEmbedding(const std::vector<double>& vector)
{
    // Three doubles make 24 bytes. The copy is skipped for an empty vector because its data() may
    // be null, which memcpy does not allow even for zero bytes.
    std::string bytes(vector.size() * sizeof(double), '\0');
    if (!vector.empty())
        std::memcpy(bytes.data(), vector.data(), bytes.size());
    return bytes;
}

std::vector<double> decodeEmbedding(std::string_view blob)
{
    // The division drops a trailing partial double: 20 bytes give 2 values and the last 4 bytes
    // are ignored. Copying also avoids reading doubles through a pointer that may not be aligned
    // for them.
    std::vector<double> vector(blob.size() / sizeof(double));
    if (!vector.empty())
        std::memcpy(vector.data(), blob.data(), vector.size() * sizeof(double));
    return vector;
}

} // namespace kiv::memory
