/*
 * Mirrors the kept-turns file in memory and signals when the mirror changes. The constructor,
 * folder events and outside callers all go through reread(), which compares before it stores. The
 * quit notice is separate state: sayAtQuit() sets it, and the person's answer is passed on as a
 * signal only while staying is on offer.
 */
#include "KivChat/KeptTurnsState.h"

#include "KivBase/KIVLog.h"

#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace kiv::chat {

KeptTurnsState::KeptTurnsState(conversation::KeptTurns file, QObject* parent)
    : QObject(parent)
    , m_file(std::move(file))
{
    // The file is replaced whole at each change, so its folder tells of it.
    const auto folder = std::filesystem::path(m_file.path()).parent_path().string();
    if (!m_folder.addPath(QString::fromStdString(folder)))
        base::KIVLog::warn("the window cannot follow " + folder + " for the kept chat turns: their notices change only when this program "
                           "keeps or stores one",
            "ChatViewModel");
    connect(&m_folder, &QFileSystemWatcher::directoryChanged, this, &KeptTurnsState::folderChanged);
    // Read after the watch is set up, so a change in between still raises an event. Nothing is
    // connected to `changed` yet; owners look at turns() themselves.
    reread();
}

std::set<Uuid> KeptTurnsState::turnIds() const
{
    std::set<Uuid> ids;
    for (const auto& kept : m_turns)
        ids.insert(kept.turn.id);
    return ids;
}

std::size_t KeptTurnsState::waitingIn(const Uuid& conversationId) const
{
    return static_cast<std::size_t>(
        std::count_if(m_turns.begin(), m_turns.end(), [&](const conversation::KeptTurn& kept) { return kept.turn.conversationId == conversationId; }));
}

void KeptTurnsState::reread()
{
    auto read = m_file.turns();
    std::vector<conversation::KeptTurn> turns = read ? std::move(*read) : std::vector<conversation::KeptTurn> {};
    // A failed read empties the turns and sets the error, so it counts as a change.
    std::optional<std::string> error = read ? std::nullopt : std::optional(read.error().message);
    if (turns == m_turns && error == m_readError)
        return;
    m_turns = std::move(turns);
    m_readError = std::move(error);
    Q_EMIT changed();
}

void KeptTurnsState::folderChanged()
{
    if (std::exchange(m_readPosted, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the read, so a later folder event can post another one.
        m_readPosted = false;
        reread();
    });
}

void KeptTurnsState::sayAtQuit(const std::string& text, bool canStay)
{
    auto notice = QString::fromStdString(text);
    // An empty notice offers no choice, so withdrawing it also disarms stay() and quitAnyway().
    canStay = canStay && !notice.isEmpty();
    if (notice == m_quitNotice && canStay == m_quitCanStay)
        return;
    m_quitNotice = std::move(notice);
    m_quitCanStay = canStay;
    Q_EMIT quitNoticeChanged();
}

void KeptTurnsState::stay()
{
    if (m_quitCanStay)
        Q_EMIT stayAsked();
}

void KeptTurnsState::quitAnyway()
{
    if (m_quitCanStay)
        Q_EMIT quitAnywayAsked();
}

} // namespace kiv::chat
