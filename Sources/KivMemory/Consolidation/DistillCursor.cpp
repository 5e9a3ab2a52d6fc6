#include "KivMemory/Consolidation/DistillCursor.h"

#include "KivBase/Files.h"
#include "KivText/Text.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>

namespace kiv::memory {

namespace {

std::optional<double> wholeNumber(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

bool DistillCursor::precedes(const conversation::Turn& turn) const
{
    if (turn.createdAt != time)
        return turn.createdAt > time;
    return lastTurn && turn.id > *lastTurn;
}

bool distillOrder(const conversation::Turn& left, const conversation::Turn& right)
{
    if (left.createdAt != right.createdAt)
        return left.createdAt < right.createdAt;
    return left.id < right.id;
}

std::string DistillCursor::fileText() const
{
    std::string seconds = fmt::format("{}", time);
    if (seconds.find_first_of(".eE") == std::string::npos)
        seconds += ".0";
    if (!lastTurn)
        return seconds;
    return seconds + " " + lastTurn->text();
}

std::optional<DistillCursor> DistillCursor::fromFileText(std::string_view text)
{
    auto trimmed = text::trimmed(text, text::kASCIIWhitespace);
    auto space = trimmed.find(' ');
    auto seconds = wholeNumber(trimmed.substr(0, space));
    if (!seconds)
        return std::nullopt;
    if (space == std::string_view::npos)
        return DistillCursor { *seconds, std::nullopt };
    auto turn = Uuid::parse(text::trimmed(trimmed.substr(space + 1), text::kASCIIWhitespace));
    if (!turn)
        return std::nullopt;
    return DistillCursor { *seconds, std::move(*turn) };
}

std::string DistillCursor::displayText() const
{
    if (!(time >= kDistantPast && time <= kDistantFuture))
        return fmt::format("{}", time);
    auto whole = static_cast<std::time_t>(std::floor(time));
    return fmt::format("{:%Y-%m-%d %H:%M:%S} UTC", fmt::gmtime(whole));
}

DistillCursorFile::DistillCursorFile(std::string path)
    : m_path(std::move(path))
{
}

std::optional<DistillCursor> DistillCursorFile::load() const
{
    auto contents = base::readRegularFile(m_path);
    if (!contents)
        return std::nullopt;
    return DistillCursor::fromFileText(*contents);
}

bool DistillCursorFile::save(const DistillCursor& cursor) const
{
    (void)base::createDirectories(base::parentDirectory(m_path));
    return base::writeFileAtomically(m_path, cursor.fileText()).has_value();
}

} // namespace kiv::memory
