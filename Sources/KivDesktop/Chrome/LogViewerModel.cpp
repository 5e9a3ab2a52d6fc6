/*
 * Narrows a shared log capture down to the lines one view wants to show, by subsystem and search
 * text. Each change to a filter stores it, calls invalidateFilter so the proxy runs
 * filterAcceptsRow over the rows again, and then emits filterChanged. Both the filter and the text
 * export read the capture's entries directly by source row, so entry positions and model rows must
 * stay in step.
 */
#include "KivDesktop/Chrome/LogViewerModel.h"

#include "KivDesktop/Chrome/StdStreamLogCapture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdint>

namespace kiv::desktop {

LogViewerModel::LogViewerModel(StdStreamLogCapture& capture, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_capture(capture)
{
    setSourceModel(&capture);
}

QObject* LogViewerModel::captureObject() const
{
    return &m_capture;
}

void LogViewerModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    invalidateFilter();
    Q_EMIT filterChanged();
}

void LogViewerModel::toggleSubsystem(const QString& name)
{
    // removeOne returns false when the name was not selected, and only then is it added. Removing
    // the last name leaves the set empty, which shows every subsystem again.
    if (!m_selected.removeOne(name))
        m_selected.push_back(name);
    invalidateFilter();
    Q_EMIT filterChanged();
}

void LogViewerModel::selectAllSubsystems()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    invalidateFilter();
    Q_EMIT filterChanged();
}

bool LogViewerModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const auto& entry = m_capture.entries()[static_cast<std::size_t>(sourceRow)];
    if (!m_selected.isEmpty() && !m_selected.contains(entry.subsystem))
        return false;
    return m_searchText.isEmpty() || entry.text.contains(m_searchText, Qt::CaseInsensitive);
}

QString LogViewerModel::visibleText() const
{
    QStringList lines;
    for (int row = 0; row < rowCount(); ++row) {
        const auto& entry = m_capture.entries()[static_cast<std::size_t>(mapToSource(index(row, 0)).row())];
        lines.push_back(QStringLiteral("[%1] [%2] %3").arg(timeText(entry.timestamp), entry.subsystem, entry.text));
    }
    return lines.join(u'\n');
}

void LogViewerModel::copyVisible() const
{
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(visibleText());
    }
}

double LogViewerModel::subsystemHue(const QString& name)
{
    // The hash depends only on the UTF-8 bytes and wraps on overflow. "A" gives 5381 * 33 + 65 =
    // 177638, which leaves 158 modulo 360 and so a hue of about 0.439.
    std::uint64_t h = 5381;
    for (auto byte : name.toUtf8())
        h = h * 33 + static_cast<unsigned char>(byte);
    return static_cast<double>(h % 360) / 360.0;
}

QColor LogViewerModel::subsystemColor(const QString& name)
{
    return QColor::fromHsvF(static_cast<float>(subsystemHue(name)), 0.55f, 0.9f, 1.0f);
}

QString LogViewerModel::timeText(const QDateTime& time)
{
    return time.toLocalTime().time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace kiv::desktop

#include "moc_LogViewerModel.cpp"
