/*
 * Turns key presses into storable combinations, compares them with Kiv's own commands and keeps
 * one per bar action in a JSON file. shortcutRecordFrom() reduces an event to a lower-case ASCII
 * character and a bit mask, and a Qt key sequence is rebuilt from that record whenever text or a
 * comparison with the reserved table is needed. set() stores what it gets without asking
 * reservedShortcutUse() or conflict(), so a caller that wants to refuse a combination asks them
 * first. Changes end in changed(), which bumps the revision, signals and then writes the file.
 */
#include "BarShortcutStore.h"

#include "BarFiles.h"
#include "KivBase/Json.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <array>
#include <cctype>

namespace kiv::workbench {

namespace {

// These are the characters the keys give without Shift on a US layout; a press that Qt reports as
// "?" isn't in the list and makes no record.
constexpr std::string_view kPunctuation = "-=[]\\;',./`";

struct ReservedSequence {
    std::string_view sequence;
    std::string_view use;
};

// Every key combination Kiv's own commands answer (the main window's, the
// application menu's, the title bar's, the canvas bar's, the text fields'
// and the walkie-talkie's), with what it does there; a bar shortcut on one
// of them would fire both.
constexpr std::array<ReservedSequence, 24> kReservedSequences { {
    { "Ctrl+Q", "quits Kiv" },
    { "Ctrl+N", "makes a new note, canvas or window" },
    { "Ctrl+W", "closes the window" },
    { "Ctrl+,", "opens Settings" },
    { "Ctrl+Z", "undoes" },
    { "Ctrl+Shift+Z", "redoes" },
    { "Ctrl+A", "selects all" },
    { "Ctrl+C", "copies" },
    { "Ctrl+X", "cuts" },
    { "Ctrl+V", "pastes" },
    { "Ctrl+Shift+T", "shows or hides the workbench" },
    { "Ctrl+Shift+N", "starts a new chat" },
    { "Ctrl+Shift+W", "shows the walkie-talkie" },
    { "Ctrl+Shift+A", "opens the modules" },
    { "Ctrl+Shift+L", "shows the logs" },
    { "Ctrl+[", "goes back" },
    { "Ctrl+]", "goes forward" },
    { "Ctrl+S", "saves the canvas" },
    { "Ctrl+Shift+F", "shows the canvas full screen" },
    { "Ctrl+.", "interrupts the walkie-talkie" },
    { "Ctrl+Return", "sends from the walkie-talkie" },
    { "Ctrl+Enter", "sends from the walkie-talkie" },
    { "Esc", "cancels" },
    { "Return", "sends the message" },
} };

bool qualifies(char character)
{
    // The character functions are undefined for negative values, which a plain char may hold,
    // hence the unsigned copy.
    const auto c = static_cast<unsigned char>(character);
    return std::islower(c) || std::isdigit(c) || kPunctuation.find(character) != std::string_view::npos;
}

// Letters, digits and the eleven punctuation keys carry their upper-case
// ASCII code as their Qt key.
int qtKey(char character)
{
    // 'k' becomes 'K', 0x4b, which is Qt::Key_K; digits and punctuation pass through unchanged.
    return std::toupper(static_cast<unsigned char>(character));
}

// The reverse of the mapping in shortcutRecordFrom(); the two must change together, or a stored
// shortcut would show other modifiers than those pressed. Bits 20, that is 16 + 4, give Ctrl and
// Meta.
Qt::KeyboardModifiers qtModifiers(int bits)
{
    Qt::KeyboardModifiers modifiers;
    if (bits & BarShortcutRecord::kCommand)
        modifiers |= Qt::ControlModifier;
    if (bits & BarShortcutRecord::kControl)
        modifiers |= Qt::MetaModifier;
    if (bits & BarShortcutRecord::kOption)
        modifiers |= Qt::AltModifier;
    if (bits & BarShortcutRecord::kShift)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

QKeySequence sequenceOf(const BarShortcutRecord& record)
{
    // A record read from the file may hold an empty key, and front() on an empty string is
    // undefined. The empty sequence returned instead has no text and equals no reserved one.
    if (record.key.empty())
        return {};
    return QKeySequence(QKeyCombination(qtModifiers(record.modifiers), static_cast<Qt::Key>(qtKey(record.key.front()))));
}

std::optional<BarShortcutRecord> decodeRecord(const json::Value& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto key = value.find("key");
    auto modifiers = value.find("modifiers");
    // Both members are required, and the modifiers must be written as an integer: 2.0 or "2"
    // rejects the record.
    if (key == value.end() || !key->is_string() || modifiers == value.end() || !modifiers->is_number_integer())
        return std::nullopt;
    return BarShortcutRecord { key->get<std::string>(), modifiers->get<int>() };
}

} // namespace

std::string BarShortcutRecord::displayString() const
{
    std::string text;
    if (modifiers & kControl)
        text += "\u2303";
    if (modifiers & kOption)
        text += "\u2325"; // apple-word: the record's compact notation; the bar shows nativeText()
    if (modifiers & kShift)
        text += "\u21e7";
    if (modifiers & kCommand)
        text += "\u2318"; // apple-word: as above
    for (char c : key)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

QString BarShortcutRecord::nativeText() const
{
    return sequenceOf(*this).toString(QKeySequence::NativeText);
}

std::optional<BarShortcutRecord> shortcutRecordFrom(const QKeyEvent& event)
{
    const int key = event.key();
    // Qt gives keys without a character, such as Escape and the arrows, codes far above ASCII.
    // Stopping them here also keeps the value in the range that tolower and the cast to char can
    // take.
    if (key <= 0 || key > 0x7f)
        return std::nullopt;
    // Qt reports letter keys in upper case whether or not Shift is held. Storing them in lower
    // case gives each key one spelling, which conflict() needs because it compares records member
    // by member.
    const char character = static_cast<char>(std::tolower(key));
    if (!qualifies(character))
        return std::nullopt;
    // The bits add up to the stored number: Ctrl+Shift+K gives 16 + 2 = 18 with the key "k".
    int bits = 0;
    const auto modifiers = event.modifiers();
    if (modifiers & Qt::ControlModifier)
        bits |= BarShortcutRecord::kCommand;
    if (modifiers & Qt::AltModifier)
        bits |= BarShortcutRecord::kOption;
    if (modifiers & Qt::MetaModifier)
        bits |= BarShortcutRecord::kControl;
    if (modifiers & Qt::ShiftModifier)
        bits |= BarShortcutRecord::kShift;
    if (bits == 0)
        return std::nullopt;
    return BarShortcutRecord { std::string(1, character), bits };
}

std::optional<std::string> reservedShortcutUse(const BarShortcutRecord& record)
{
    const auto sequence = sequenceOf(record);
    // Sequences are compared rather than texts, so the key "," with bits 16 matches the entry
    // "Ctrl+,".
    for (const auto& reserved : kReservedSequences)
        if (QKeySequence(QString::fromLatin1(reserved.sequence.data(), static_cast<qsizetype>(reserved.sequence.size()))) == sequence)
            return std::string(reserved.use);
    return std::nullopt;
}

bool isReservedShortcut(const BarShortcutRecord& record)
{
    return reservedShortcutUse(record).has_value();
}

std::string encodeBarShortcuts(const BarShortcutMap& shortcuts)
{
    auto object = nlohmann::ordered_json::object();
    // The map is walked in the order of its kinds and the ordered JSON type keeps that order, so
    // equal maps give equal text.
    for (const auto& [kind, record] : shortcuts)
        object[std::string(rawValue(kind))] = nlohmann::ordered_json { { "key", record.key }, { "modifiers", record.modifiers } };
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<BarShortcutMap> decodeBarShortcuts(const std::string& text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    BarShortcutMap shortcuts;
    for (const auto& [name, value] : parsed->items()) {
        // The record is checked before the name, so a malformed record rejects the file even under
        // a name that matches no kind. A well-formed one under such a name is skipped and is gone
        // from the file after the next write.
        auto record = decodeRecord(value);
        if (!record)
            return std::nullopt;
        if (auto kind = barItemKindFrom(name))
            shortcuts[*kind] = std::move(*record);
    }
    return shortcuts;
}

BarShortcutStore::BarShortcutStore(std::string dataDirectory, QObject* parent)
    : QObject(parent)
    , m_dataDirectory(std::move(dataDirectory))
{
    const auto path = filePath();
    auto bytes = readBarFile(path);
    if (!bytes)
        return;
    auto decoded = decodeBarShortcuts(*bytes);
    // A file that can't be decoded leaves the map empty. Loading neither signals nor raises the
    // revision, which stays at 0.
    if (!decoded) {
        setAsideMalformed(path);
        return;
    }
    m_shortcuts = std::move(*decoded);
}

std::string BarShortcutStore::filePath() const
{
    return barLayoutDirectory(m_dataDirectory) + "/" + kFileName;
}

std::optional<BarShortcutRecord> BarShortcutStore::shortcut(BarItemKind kind) const
{
    auto found = m_shortcuts.find(kind);
    if (found == m_shortcuts.end())
        return std::nullopt;
    return found->second;
}

void BarShortcutStore::set(BarItemKind kind, BarShortcutRecord record)
{
    m_shortcuts[kind] = std::move(record);
    changed();
}

// Signals and writes even if the kind had no shortcut.
void BarShortcutStore::remove(BarItemKind kind)
{
    m_shortcuts.erase(kind);
    changed();
}

std::optional<BarItemKind> BarShortcutStore::conflict(const BarShortcutRecord& record, std::optional<BarItemKind> ignoring) const
{
    for (const auto& [kind, held] : m_shortcuts)
        if (kind != ignoring && held == record)
            return kind;
    return std::nullopt;
}

void BarShortcutStore::changed()
{
    // Raised before the signal, so a view that reads the revision in response already sees the new
    // number; the map was altered by the caller before this.
    ++m_revision;
    Q_EMIT shortcutsChanged();
    writeBarFile(filePath(), encodeBarShortcuts(m_shortcuts));
}

QString BarShortcutStore::shortcutText(const QString& kind) const
{
    auto parsed = barItemKindFrom(kind.toStdString());
    auto record = parsed ? shortcut(*parsed) : std::nullopt;
    return record ? record->nativeText() : QString();
}

// An unknown kind name is treated like a kind without a shortcut and gets the hint. With the key
// "1" and bits 16, the base "Notes" becomes "Notes — Ctrl+1".
QString BarShortcutStore::helpString(const QString& kind, const QString& base) const
{
    auto parsed = barItemKindFrom(kind.toStdString());
    auto record = parsed ? shortcut(*parsed) : std::nullopt;
    if (!record)
        return base + QStringLiteral(" · Right-click to set shortcut");
    return base + QStringLiteral(" — ") + record->nativeText();
}

void BarShortcutStore::clear(const QString& kind)
{
    // A name that matches no kind ends here, with no signal and no write.
    if (auto parsed = barItemKindFrom(kind.toStdString()))
        remove(*parsed);
}

} // namespace kiv::workbench

#include "moc_BarShortcutStore.cpp"
