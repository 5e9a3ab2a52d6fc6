/*
 * Records one new key combination for a bar action by filtering the key events of the whole
 * application while a capture is open. The filter is installed just as long as m_kind holds a
 * value: begin sets both up and end takes both down. A key press fills m_captured together with
 * its reserved or conflict result, which the texts and flags read back. Only save and
 * clearShortcut change the store, and both then close the capture.
 */
#include "ShortcutCapture.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kiv::workbench {

namespace {

QString captureText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ShortcutCapture::ShortcutCapture(BarShortcutStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

ShortcutCapture::~ShortcutCapture()
{
    if (active())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ShortcutCapture::begin(const QString& kind)
{
    auto parsed = barItemKindFrom(kind.toStdString());
    if (!parsed)
        return;
    // A begin during an open capture keeps the one installed filter and starts over for the new
    // action.
    if (!active())
        QCoreApplication::instance()->installEventFilter(this);
    m_kind = parsed;
    m_captured.reset();
    m_conflict.reset();
    m_reserved.reset();
    // Both signals are needed: kind and title follow activeChanged, the field text, note and flags
    // follow changed.
    Q_EMIT activeChanged();
    Q_EMIT changed();
}

void ShortcutCapture::end()
{
    if (!active())
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_kind.reset();
    m_captured.reset();
    m_conflict.reset();
    m_reserved.reset();
    Q_EMIT activeChanged();
    Q_EMIT changed();
}

void ShortcutCapture::save()
{
    if (!active() || !canSave())
        return;
    // The other action gives up the combination before this one takes it. Both writes must precede
    // end, which clears the optionals they read.
    if (m_conflict)
        m_store.remove(*m_conflict);
    m_store.set(*m_kind, *m_captured);
    end();
}

void ShortcutCapture::clearShortcut()
{
    if (!active() || !canClear())
        return;
    m_store.remove(*m_kind);
    end();
}

void ShortcutCapture::cancel()
{
    end();
}

QString ShortcutCapture::kind() const
{
    return m_kind ? captureText(rawValue(*m_kind)) : QString();
}

QString ShortcutCapture::title() const
{
    return m_kind ? QStringLiteral("Shortcut for ") + captureText(label(*m_kind)) : QString();
}

QString ShortcutCapture::fieldText() const
{
    if (m_captured)
        return m_captured->nativeText();
    if (auto stored = m_kind ? m_store.shortcut(*m_kind) : std::nullopt)
        return stored->nativeText();
    return QStringLiteral("Press a key combination…");
}

QString ShortcutCapture::note() const
{
    if (m_reserved)
        return QStringLiteral("Reserved by Kiv: %1 %2.").arg(m_captured->nativeText(), QString::fromStdString(*m_reserved));
    if (m_conflict)
        return QStringLiteral("Already bound to ") + captureText(label(*m_conflict)) + QStringLiteral(". Saving will reassign.");
    return QStringLiteral("Esc to cancel. Modifier required (Ctrl Alt Meta Shift).");
}

bool ShortcutCapture::canClear() const
{
    return m_captured.has_value() || (m_kind && m_store.shortcut(*m_kind).has_value());
}

bool ShortcutCapture::eventFilter(QObject* watched, QEvent* event)
{
    // A combination Kiv's own commands answer must reach the capture, not
    // the command.
    if (event->type() == QEvent::ShortcutOverride && shortcutRecordFrom(static_cast<QKeyEvent&>(*event))) {
        event->accept();
        return true;
    }
    // Qt delivers a key press to the window before the item in focus, so acting only on the window
    // handles it once.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    return handleKey(static_cast<QKeyEvent&>(*event));
}

bool ShortcutCapture::handleKey(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && event.modifiers() == Qt::NoModifier) {
        // The key is consumed even when save refuses, so nothing behind the open capture reacts to
        // it.
        save();
        return true;
    }
    auto record = shortcutRecordFrom(event);
    if (!record)
        return false;
    m_captured = std::move(*record);
    m_reserved = reservedShortcutUse(*m_captured);
    // A reserved combination cannot be saved, so its conflict is not looked up and at most one
    // warning is set.
    m_conflict = m_reserved ? std::nullopt : m_store.conflict(*m_captured, m_kind);
    Q_EMIT changed();
    return true;
}

} // namespace kiv::workbench

#include "moc_ShortcutCapture.cpp"
