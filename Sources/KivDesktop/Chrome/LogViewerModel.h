#pragma once

#include <QColor>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace kiv::desktop {

class StdStreamLogCapture;

// One view's filters over the shared log capture: a set of subsystems (empty
// means all) and a case-insensitive text search, applied in that order. The
// Logs window and any other log panel each have their own.
class LogViewerModel final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
    Q_PROPERTY(QStringList selectedSubsystems READ selectedSubsystems NOTIFY filterChanged)
    Q_PROPERTY(QObject* capture READ captureObject CONSTANT)

public:
    explicit LogViewerModel(StdStreamLogCapture& capture, QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QStringList selectedSubsystems() const { return m_selected; }
    QObject* captureObject() const;

    Q_INVOKABLE void toggleSubsystem(const QString& name);
    Q_INVOKABLE void selectAllSubsystems();
    // The visible lines as "[HH:mm:ss.zzz] [subsystem] text", one per line.
    Q_INVOKABLE QString visibleText() const;
    // Puts `visibleText` on the clipboard.
    Q_INVOKABLE void copyVisible() const;

    // The same colour for a name in every view and every run.
    Q_INVOKABLE static QColor subsystemColor(const QString& name);
    static double subsystemHue(const QString& name);
    Q_INVOKABLE static QString timeText(const QDateTime& time);

Q_SIGNALS:
    void filterChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    StdStreamLogCapture& m_capture;
    QString m_searchText;
    QStringList m_selected;
};

} // namespace kiv::desktop
