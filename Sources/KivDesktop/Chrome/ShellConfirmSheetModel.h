#pragma once

#include "KivBase/MainQueue.h"
#include "KivShell/HostConfirmer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::desktop {

// The user's say over each action a model wants to take on this machine (a
// shell command, a click, a message sent): the oldest waiting question with
// the action in full and where it acts, and the two answers. A tool call
// waits in `confirm` on its own thread; no answer within the limit, or the
// program closing first, is a time-out, never a denial the user gave. A
// question whose caller gives the call up is withdrawn: it leaves the sheet,
// and the sheet's notice says the agent cancelled it.
class ShellConfirmSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY requestChanged)
    Q_PROPERTY(QString question READ question NOTIFY requestChanged)
    Q_PROPERTY(QString command READ command NOTIFY requestChanged)
    Q_PROPERTY(QString workingDirectory READ workingDirectory NOTIFY requestChanged)
    Q_PROPERTY(QString withdrawnNotice READ withdrawnNotice NOTIFY withdrawnNoticeChanged)

public:
    static constexpr std::chrono::seconds kAnswerLimit { 120 };

    explicit ShellConfirmSheetModel(MainQueue& mainQueue, std::chrono::milliseconds answerLimit = kAnswerLimit, QObject* parent = nullptr);
    ~ShellConfirmSheetModel() override;

    // Shows the question and waits for the user's answer. Called from a tool
    // call's thread, never the main thread (which would have to answer
    // itself): there nobody can answer, and it times out at once.
    shell::ConfirmAnswer confirm(const shell::ConfirmRequest& request);

    bool hasRequest() const { return !m_pending.empty(); }
    QString question() const;
    QString command() const;
    QString workingDirectory() const;
    // What the last withdrawn question said; empty once dismissed.
    QString withdrawnNotice() const { return m_withdrawnNotice; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void deny();
    Q_INVOKABLE void dismissWithdrawnNotice();

Q_SIGNALS:
    void requestChanged();
    void withdrawnNoticeChanged();

private:
    struct Answer {
        std::mutex lock;
        std::condition_variable_any answered;
        std::optional<shell::ConfirmAnswer> given;

        void give(shell::ConfirmAnswer value);
    };
    struct Pending {
        std::uint64_t id;
        shell::ConfirmRequest request;
        std::shared_ptr<Answer> answer;
    };

    void show(Pending pending);
    void forget(std::uint64_t id);
    void withdraw(std::uint64_t id);
    void answerFirst(shell::ConfirmAnswer answer);

    MainQueue& m_mainQueue;
    std::chrono::milliseconds m_answerLimit;
    std::atomic<std::uint64_t> m_nextID { 1 };
    // Main thread only.
    std::deque<Pending> m_pending;
    QString m_withdrawnNotice;
};

} // namespace kiv::desktop
