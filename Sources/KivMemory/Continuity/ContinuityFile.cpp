/*
 * Keeps a store's JSON file and converts the dates and string lists inside it. read() hands over
 * the parsed content and records a reason when the file exists but cannot be used; a store can add
 * its own reason through markUndecodable(). write() acts on that reason first, moving the old file
 * away, and writes only when no reason is left. Failed writes are logged, while the parsing
 * helpers return their failures to the caller.
 */
#include "KivMemory/Continuity/ContinuityFile.h"

#include "KivBase/Files.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <fmt/format.h>

#include <cstdio>

namespace kiv::memory {

namespace {

constexpr std::string_view logSubsystem = "Continuity";
// "2026-01-05T09:30:00Z"
constexpr std::size_t continuityDateLength = 20;

// Removes only '-' and ':', so 2026-01-05T09:30:00Z becomes 20260105T093000Z.
std::string compactStamp(time::TimePoint moment)
{
    std::string stamp;
    for (char c : time::iso8601(moment)) {
        if (c != '-' && c != ':')
            stamp += c;
    }
    return stamp;
}

} // namespace

time::TimePoint continuityNow(const ContinuityClock& clock)
{
    return clock ? clock() : time::Clock::now();
}

ContinuityFile::ContinuityFile(const std::string& directory, std::string fileName, ContinuityClock now)
    : m_path(directory + "/" + fileName)
    , m_now(std::move(now))
{
    if (auto created = base::createDirectories(directory); !created)
        base::KIVLog::warn("Could not create " + directory + ": " + created.error().message, logSubsystem);
}

std::optional<json::Value> ContinuityFile::read()
{
    // A missing file leaves no mark, so the first write simply creates it.
    if (!base::fileExists(m_path))
        return std::nullopt;
    auto contents = base::readFile(m_path);
    if (!contents) {
        markUndecodable(contents.error().message);
        return std::nullopt;
    }
    auto parsed = json::parse(*contents);
    if (!parsed) {
        markUndecodable(parsed.error().message);
        return std::nullopt;
    }
    return std::move(*parsed);
}

void ContinuityFile::markUndecodable(std::string_view reason)
{
    m_undecodableReason = std::string(reason);
}

void ContinuityFile::moveAsideUndecodable()
{
    // With no mark, or with the file gone in the meantime, there is nothing to keep and the write
    // may go ahead.
    if (!m_undecodableReason || !base::fileExists(m_path)) {
        m_undecodableReason.reset();
        return;
    }
    std::string aside = m_path + ".unreadable-" + compactStamp(continuityNow(m_now));
    // A rename can replace an existing target, so a taken name gets -2, then -3 and so on.
    for (int attempt = 2; base::fileExists(aside); ++attempt)
        aside = m_path + ".unreadable-" + compactStamp(continuityNow(m_now)) + "-" + std::to_string(attempt);
    if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
        base::KIVLog::error(m_path + " could not be read (" + *m_undecodableReason + ") nor moved aside: "
                + systemError("rename", m_path).message + "; left untouched, this change stays in memory.",
            logSubsystem);
        // The reason stays set, which makes write() give up this time and try the move again on
        // the next change.
        return;
    }
    base::KIVLog::warn(m_path + " could not be read (" + *m_undecodableReason + "); moved aside to " + aside
            + " before writing a new one.",
        logSubsystem);
    m_undecodableReason.reset();
}

void ContinuityFile::write(const json::Value& root)
{
    moveAsideUndecodable();
    // A file that could not be moved aside is never overwritten.
    if (m_undecodableReason)
        return;
    auto written = base::writeFileAtomically(m_path, json::dump(root, json::Layout::pretty));
    if (!written)
        base::KIVLog::error("Could not write " + m_path + ": " + written.error().message, logSubsystem);
}

std::string continuityDate(time::TimePoint moment)
{
    return time::iso8601(moment, time::Precision::seconds);
}

Expected<time::TimePoint> parseContinuityDate(std::string_view text)
{
    // Checked before the general parser so that other ISO forms are refused:
    // 2026-01-05T09:30:00.5Z has 22 characters, not 20.
    if (text.size() != continuityDateLength || text.back() != 'Z')
        return fail(fmt::format("\"{}\" is not a date of the form 2026-01-05T09:30:00Z", text));
    return time::parseIso8601(text);
}

Expected<time::TimePoint> continuityDateMember(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    auto parsed = parseContinuityDate(text);
    if (!parsed)
        return fail(std::string(key) + ": " + parsed.error().message);
    return *parsed;
}

Expected<std::vector<std::string>> stringArrayMember(const json::Value& object, std::string_view key)
{
    const json::Value* array = KIV_TRY(json::array(object, key));
    std::vector<std::string> strings;
    for (const auto& element : *array) {
        // One wrong element refuses the whole list; an empty array gives an empty list.
        if (!element.is_string())
            return fail(std::string(key) + " holds an element that is not a string");
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

} // namespace kiv::memory
