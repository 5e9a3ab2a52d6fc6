#pragma once

#include "BarShortcutStore.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kiv::workbench {

// The capture of one action's new key combination while the bar's capture
// popup shows: every key press of the program goes through it, Escape
// cancels, a key with a modifier is captured, anything else passes on.
// Main thread only.
class ShortcutCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY activeChanged)
    Q_PROPERTY(QString title READ title NOTIFY activeChanged)
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY changed)
    Q_PROPERTY(bool hasCaptured READ hasCaptured NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool isWarning READ isWarning NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool canClear READ canClear NOTIFY changed)

public:
    explicit ShortcutCapture(BarShortcutStore& store, QObject* parent = nullptr);
    ~ShortcutCapture() override;

    Q_INVOKABLE void begin(const QString& kind);
    Q_INVOKABLE void save();
    Q_INVOKABLE void clearShortcut();
    Q_INVOKABLE void cancel();

    bool active() const { return m_kind.has_value(); }
    QString kind() const;
    QString title() const;
    QString fieldText() const;
    bool hasCaptured() const { return m_captured.has_value(); }
    QString note() const;
    bool isWarning() const { return m_conflict.has_value() || m_reserved.has_value(); }
    bool canSave() const { return m_captured.has_value() && !m_reserved; }
    bool canClear() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void activeChanged();
    void changed();

private:
    bool handleKey(const QKeyEvent& event);
    void end();

    BarShortcutStore& m_store;
    std::optional<BarItemKind> m_kind;
    std::optional<BarShortcutRecord> m_captured;
    std::optional<BarItemKind> m_conflict;
    // What the captured combination already does in Kiv, when it does.
    std::optional<std::string> m_reserved;
};

} // namespace kiv::workbench
