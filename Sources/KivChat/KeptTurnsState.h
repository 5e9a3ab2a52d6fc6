#pragma once

#include "KivConversation/KeptTurns.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::chat {

// What waits in the kept-turns file, as the one state every view of the
// program follows: read again whenever a session of this program keeps or
// stores turns, and whenever the file changes in its folder (the brain
// storing them as it opens the store, another program on the same folder).
// It also holds the quit's last word on them, which the window shows over
// whatever views are open. Main thread only.
class KeptTurnsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString quitNotice READ quitNotice NOTIFY quitNoticeChanged)
    Q_PROPERTY(bool quitCanStay READ quitCanStay NOTIFY quitNoticeChanged)

public:
    explicit KeptTurnsState(conversation::KeptTurns file, QObject* parent = nullptr);

    const conversation::KeptTurns& file() const { return m_file; }
    // As last read: the turns oldest first, or why the file could not be read.
    const std::vector<conversation::KeptTurn>& turns() const { return m_turns; }
    const std::optional<std::string>& readError() const { return m_readError; }
    std::set<Uuid> turnIds() const;
    std::size_t waitingIn(const Uuid& conversationId) const;

    // Reads the file now; `changed` follows when what waits is not what was
    // read before.
    void reread();

    QString quitNotice() const { return m_quitNotice; }
    // `canStay`: the quit waits for the person's answer, Stay or Quit anyway.
    void sayAtQuit(const std::string& text, bool canStay = false);
    bool quitCanStay() const { return m_quitCanStay; }
    void withdrawQuitNotice() { sayAtQuit({}); }
    // The person's answer to a quit that can stay.
    Q_INVOKABLE void stay();
    Q_INVOKABLE void quitAnyway();

Q_SIGNALS:
    void changed();
    void quitNoticeChanged();
    void stayAsked();
    void quitAnywayAsked();

private:
    void folderChanged();

    conversation::KeptTurns m_file;
    std::vector<conversation::KeptTurn> m_turns;
    std::optional<std::string> m_readError;
    QFileSystemWatcher m_folder;
    // One read for the burst of changes a write makes in the folder.
    bool m_readPosted { false };
    QString m_quitNotice;
    bool m_quitCanStay { false };
};

} // namespace kiv::chat
