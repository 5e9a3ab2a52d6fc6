#pragma once

#include "BarItemKind.h"

#include <QObject>
#include <QString>
#include <Qt>

#include <map>
#include <optional>
#include <string>

class QKeyEvent;

namespace kiv::workbench {

// One key combination: the key's character without modifiers and the
// modifier bits as the file keeps them (shift 2, control 4, option 8,
// command 16). On this keyboard command is Ctrl and control is Meta.
struct BarShortcutRecord {
    static constexpr int kShift = 2;
    static constexpr int kControl = 4;
    static constexpr int kOption = 8;
    static constexpr int kCommand = 16;

    std::string key;
    int modifiers { 0 };

    // "⌃⌥⇧⌘" in that order, then the key in upper case: "⌃⌘K".
    std::string displayString() const;
    // The platform's words: "Ctrl+1", "Ctrl+Meta+K".
    QString nativeText() const;
    friend bool operator==(const BarShortcutRecord&, const BarShortcutRecord&) = default;
};

// The combination a key press makes: a letter, digit or one of the eleven
// punctuation keys with at least one modifier; nothing for a bare key or
// any other key.
std::optional<BarShortcutRecord> shortcutRecordFrom(const QKeyEvent& event);
// What the one of Kiv's own commands that already answers the combination
// does ("opens Settings"); nothing when none does.
std::optional<std::string> reservedShortcutUse(const BarShortcutRecord& record);
bool isReservedShortcut(const BarShortcutRecord& record);

using BarShortcutMap = std::map<BarItemKind, BarShortcutRecord>;
std::string encodeBarShortcuts(const BarShortcutMap& shortcuts);
// Nothing when the file is not an object of well-formed records; members
// naming no kind are dropped.
std::optional<BarShortcutMap> decodeBarShortcuts(const std::string& text);

// The bar's key combinations, one per action at most, kept in
// `<data>/layout/workbench-shortcuts.json`: read once, written on every
// change. Main thread only.
class BarShortcutStore : public QObject {
    Q_OBJECT
    // Bumped on every change, so views re-read their texts.
    Q_PROPERTY(int revision READ revision NOTIFY shortcutsChanged)

public:
    static constexpr const char* kFileName = "workbench-shortcuts.json";

    explicit BarShortcutStore(std::string dataDirectory, QObject* parent = nullptr);

    const BarShortcutMap& shortcuts() const { return m_shortcuts; }
    std::optional<BarShortcutRecord> shortcut(BarItemKind kind) const;
    void set(BarItemKind kind, BarShortcutRecord record);
    void remove(BarItemKind kind);
    // The kind other than `ignoring` that holds an equal record.
    std::optional<BarItemKind> conflict(const BarShortcutRecord& record, std::optional<BarItemKind> ignoring) const;
    std::string filePath() const;

    int revision() const { return m_revision; }
    // For the bar's texts: the combination in the platform's words, empty
    // without one.
    Q_INVOKABLE QString shortcutText(const QString& kind) const;
    // `base` with the combination, or with the hint to set one.
    Q_INVOKABLE QString helpString(const QString& kind, const QString& base) const;
    Q_INVOKABLE void clear(const QString& kind);

Q_SIGNALS:
    void shortcutsChanged();

private:
    void changed();

    std::string m_dataDirectory;
    BarShortcutMap m_shortcuts;
    int m_revision { 0 };
};

} // namespace kiv::workbench
