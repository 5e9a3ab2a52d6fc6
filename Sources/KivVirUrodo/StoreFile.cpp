/*
 * Tracks in a single flag whether the bytes on disk could be used. A store calls read(), parses
 * the bytes itself and reports a parse failure through markUndecodable(); the next write() then
 * moves the old file away before replacing it. The free functions supply the current time and a
 * strict check of stored dates.
 */
#include "KivVirUrodo/StoreFile.h"

#include "KivBase/KIVLog.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>

namespace kiv::virurodo {

StoreFile::StoreFile(std::string path, std::string typeName, WallClock clock)
    : m_path(std::move(path))
    , m_typeName(std::move(typeName))
    , m_clock(std::move(clock))
{
}

std::optional<std::string> StoreFile::read()
{
    if (!base::fileExists(m_path))
        return std::nullopt;
    auto bytes = base::readRegularFile(m_path);
    if (!bytes)
        markUndecodable("it cannot be read");
    return bytes;
}

void StoreFile::markUndecodable(std::string_view reason)
{
    m_undecodable = true;
    base::KIVLog::warn(fmt::format("{} is unreadable and is kept aside at the next save: {}", m_path, reason), m_typeName);
}

Expected<void> StoreFile::write(std::string_view bytes)
{
    auto written = [&]() -> Expected<void> {
        KIV_TRY(base::createDirectories(base::parentDirectory(m_path)));
        // The flag is cleared only once the move has succeeded. On failure KIV_TRY leaves the
        // lambda early, so the old file stays in place and the next write tries again.
        if (m_undecodable && base::fileExists(m_path)) {
            KIV_TRY(base::setAsideUnreadable(m_path, nowFrom(m_clock)));
        }
        m_undecodable = false;
        return base::writeFileAtomically(m_path, bytes);
    }();
    if (!written)
        base::KIVLog::error("persist failed: " + written.error().message, m_typeName);
    return written;
}

std::chrono::system_clock::time_point nowFrom(const WallClock& clock)
{
    return clock ? clock() : std::chrono::system_clock::now();
}

std::optional<std::chrono::system_clock::time_point> parseStoreDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return std::nullopt;
    }
    // Fitting the shape is not enough: "2024-13-01T00:00:00Z" passes the loop, so the parser's
    // answer still counts.
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

} // namespace kiv::virurodo
