/*
 * Joins the message row to the shared desktop state: it lists the pending attachments, takes in
 * new ones, limits the draft and passes a message on for sending. The attachments live in
 * DesktopState, so this model holds no copy and forwards that state's change signal as its own.
 * Picked files and drops both end in append, which enforces the attachment limit. A single notice
 * text is shared by the draft and attachment limits, so a newer notice replaces the older one.
 */
#include "KivDesktop/Workbench/MessageInputRowModel.h"

#include "KivChat/AttachmentShrinker.h"
#include "KivChat/ChatQtText.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/DrawerDrop.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoiceQt/VoiceObserving.h"
#include "KivWorkbench/AttachmentViewRules.h"

#include <QPointer>

#include <utility>

namespace kiv::desktop {

using chat::qText;

MessageInputRowModel::MessageInputRowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_work(dependencies.mainQueue)
{
    connect(&m_deps.state, &DesktopState::pendingAttachmentsChanged, this, &MessageInputRowModel::chipsChanged);
}

QVariantList MessageInputRowModel::chips() const
{
    QVariantList chips;
    // Each chip becomes a map, rebuilt on every call; its keys are the names QML reads, so
    // renaming one here means renaming it there.
    for (const auto& attachment : m_deps.state.pendingAttachments())
        chips.push_back(QVariantMap { { "id", qText(attachment.id.text()) }, { "filename", qText(attachment.filename) },
            { "kind", qText(chat::rawValue(attachment.kind)) }, { "symbol", qText(workbench::chipSymbol(attachment.kind)) },
            { "wasShrunk", attachment.wasShrunk }, { "tooltip", qText(workbench::chipTooltip(attachment)) } });
    return chips;
}

int MessageInputRowModel::pendingCount() const
{
    return static_cast<int>(m_deps.state.pendingAttachments().size());
}

QObject* MessageInputRowModel::voiceObject() const
{
    return &m_deps.voice;
}

bool MessageInputRowModel::canSend(const QString& draft) const
{
    // A draft of nothing but spaces or line breaks counts as empty, yet attachments alone are
    // enough to send.
    return !draft.trimmed().isEmpty() || pendingCount() > 0;
}

bool MessageInputRowModel::stopReply()
{
    return m_deps.sendPath.stopReply();
}

bool MessageInputRowModel::submit(const QString& draft)
{
    // Checked before anything is taken, so a refused submit leaves the pending attachments and the
    // notice untouched.
    if (!canSend(draft))
        return false;
    const auto text = draft.trimmed().toStdString();
    auto attachments = m_deps.state.takePendingAttachments();
    setNotice({});
    m_deps.sendPath.handleSend(text, attachments);
    return true;
}

void MessageInputRowModel::removeAttachment(const QString& id)
{
    // An id that does not parse removes nothing, though the notice below is cleared either way.
    if (auto parsed = Uuid::parse(id.toStdString()))
        m_deps.state.removePendingAttachments(*parsed);
    clearNotice(kTooManyNotice);
}

QString MessageInputRowModel::limitedDraft(const QString& draft)
{
    // A draft cut to the limit is set again at the limit: the notice stays
    // until the draft is shorter.
    if (draft.size() < kMaxDraftCharacters)
        clearNotice(kTooLongNotice);
    // The size counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // uses two. A draft exactly at the limit passes unchanged.
    if (draft.size() <= kMaxDraftCharacters)
        return draft;
    auto cut = kMaxDraftCharacters;
    // Never half of a surrogate pair.
    if (draft.at(cut - 1).isHighSurrogate())
        --cut;
    setNotice(kTooLongNotice);
    return draft.left(cut);
}

void MessageInputRowModel::attachFiles(const QList<QUrl>& urls)
{
    // Links that are not local files are skipped, and with none left no work is started.
    std::vector<std::string> paths;
    for (const auto& url : urls)
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty())
        return;
    // The first function owns its paths and touches nothing of the model; its result is handed to
    // the second, which changes the state. A file that yields no attachment is left out without a
    // notice.
    m_work.run(
        [paths = std::move(paths)] {
            std::vector<chat::Attachment> made;
            for (const auto& path : paths)
                if (auto attachment = chat::AttachmentShrinker::make(path))
                    made.push_back(std::move(*attachment));
            return made;
        },
        [this](std::vector<chat::Attachment> made) { append(std::move(made)); });
}

bool MessageInputRowModel::handleDrop(const QMimeData& mime)
{
    // The attachments arrive through a callback, which may outlive the model; the guarded pointer
    // turns it into a no-op once the model is gone.
    return m_deps.drop.readDrop(mime, [self = QPointer(this)](std::vector<chat::Attachment> made) {
        if (self)
            self->append(std::move(made));
    });
}

QVariantList MessageInputRowModel::bands() const
{
    QVariantList levels;
    for (auto level : m_deps.audio.frequencyBands())
        levels.push_back(static_cast<double>(level));
    return levels;
}

void MessageInputRowModel::append(std::vector<chat::Attachment> attachments)
{
    for (auto& attachment : attachments) {
        // Tested before each attachment, not once for the batch: with one place left, three files
        // add the first, set the notice and drop the other two.
        if (m_deps.state.pendingAttachments().size() >= kMaxPendingAttachments) {
            setNotice(kTooManyNotice);
            return;
        }
        m_deps.state.appendPendingAttachment(std::move(attachment));
    }
}

void MessageInputRowModel::clearNotice(std::string_view notice)
{
    // Clears the notice just when it is the one named, so removing an attachment does not wipe out
    // the warning about a draft that is too long.
    if (m_notice == qText(notice))
        setNotice({});
}

void MessageInputRowModel::setNotice(std::string_view notice)
{
    auto text = qText(notice);
    // Setting the same text again emits nothing, so repeated edits at the limit do not make
    // bindings update.
    if (text == m_notice)
        return;
    m_notice = text;
    Q_EMIT noticeChanged();
}

void MessageInputRowModel::askForKeyboard()
{
    // The exchange sets the flag and returns its old value, so repeated requests give one signal
    // until keyboardTaken lowers the flag.
    if (std::exchange(m_wantsKeyboard, true))
        return;
    Q_EMIT wantsKeyboardChanged();
}

void MessageInputRowModel::keyboardTaken()
{
    // Without an open request this does nothing, so it may be called whenever the field gains the
    // keyboard.
    if (!std::exchange(m_wantsKeyboard, false))
        return;
    Q_EMIT wantsKeyboardChanged();
}

} // namespace kiv::desktop

#include "moc_MessageInputRowModel.cpp"
