/*
 * Picks a time stamp pattern by comparing calendar days, with both moments first moved to the
 * formatter's zone. Elapsed hours do not count: 23:59 seen at 00:01 is already yesterday.
 */
#include "KivWorkbench/TranscriptTimeFormatter.h"

namespace kiv::workbench {

TranscriptTimeFormatter::TranscriptTimeFormatter(QTimeZone zone, QLocale locale)
    : m_zone(std::move(zone))
    , m_locale(std::move(locale))
{
}

const TranscriptTimeFormatter& TranscriptTimeFormatter::current()
{
    // Built on the first call and kept, so the zone and default locale are those of that moment.
    static const TranscriptTimeFormatter formatter(QTimeZone::systemTimeZone(), QLocale());
    return formatter;
}

QString TranscriptTimeFormatter::format(const QDateTime& date, const QDateTime& now) const
{
    const auto local = date.toTimeZone(m_zone);
    const auto day = local.date();
    const auto today = now.toTimeZone(m_zone).date();
    if (day == today)
        return m_locale.toString(local, QStringLiteral("HH:mm"));
    // Tested before the year, so December 31 seen on January 1 reads as yesterday.
    if (day == today.addDays(-1))
        return m_locale.toString(local, QStringLiteral("'Yesterday' HH:mm"));
    if (day.year() == today.year())
        return m_locale.toString(local, QStringLiteral("MMM d, HH:mm"));
    return m_locale.toString(local, QStringLiteral("MMM d yyyy, HH:mm"));
}

} // namespace kiv::workbench
