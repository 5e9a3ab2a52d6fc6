#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace kiv::workbench {

// The short time stamp of a bubble's header, in a given time zone and
// locale: "09:05" today, "Yesterday 09:05", "Mar 4, 09:05" earlier this
// year, "Mar 4 2024, 09:05" before. Month names follow the locale; the word
// Yesterday does not.
class TranscriptTimeFormatter {
public:
    TranscriptTimeFormatter(QTimeZone zone, QLocale locale);
    // The system's zone and locale.
    static const TranscriptTimeFormatter& current();

    QString format(const QDateTime& date, const QDateTime& now) const;

private:
    QTimeZone m_zone;
    QLocale m_locale;
};

} // namespace kiv::workbench
