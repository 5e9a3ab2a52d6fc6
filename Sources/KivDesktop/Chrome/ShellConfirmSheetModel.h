#pragma once

#include "KivBase/MainQueue.h"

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

// The user's say over each shell command a model wants to run: the oldest
// waiting command with its working directory, and the two answers. A tool
// call waits in `confirm` on its own thread; no answer within the limit is
// a denial, and so is closing the program.
class ShellConfirmSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY requestChanged)
    Q_PROPERTY(QString command READ command NOTIFY requestChanged)
    Q_PROPERTY(QString workingDirectory READ workingDirectory NOTIFY requestChanged)

public:
    static constexpr std::chrono::seconds kAnswerLimit { 120 };

    explicit ShellConfirmSheetModel(MainQueue& mainQueue, std::chrono::milliseconds answerLimit = kAnswerLimit, QObject* parent = nullptr);
    ~ShellConfirmSheetModel() override;

    // Shows the command and waits for the user's answer; true approves.
    // Called from a tool call's thread, never the main thread (which would
    // have to answer itself): there it denies at once.
    bool confirm(const std::string& command, const std::string& workingDirectory);

    bool hasRequest() const { return !m_pending.empty(); }
    QString command() const;
    QString workingDirectory() const;

    Q_INVOKABLE void approve();
    Q_INVOKABLE void deny();

Q_SIGNALS:
    void requestChanged();

private:
    struct Answer {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<bool> approved;

        void give(bool value);
    };
    struct Pending {
        std::uint64_t id;
        std::string command;
        std::string workingDirectory;
        std::shared_ptr<Answer> answer;
    };

    void show(Pending pending);
    void forget(std::uint64_t id);
    void answerFirst(bool approved);

    MainQueue& m_mainQueue;
    std::chrono::milliseconds m_answerLimit;
    std::atomic<std::uint64_t> m_nextID { 1 };
    // Main thread only.
    std::deque<Pending> m_pending;
};

} // namespace kiv::desktop
