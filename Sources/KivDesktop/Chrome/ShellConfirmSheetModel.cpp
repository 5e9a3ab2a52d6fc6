#include "KivDesktop/Chrome/ShellConfirmSheetModel.h"

#include <QPointer>

#include <algorithm>

namespace kiv::desktop {

void ShellConfirmSheetModel::Answer::give(bool value)
{
    {
        std::lock_guard guard(lock);
        if (approved)
            return;
        approved = value;
    }
    answered.notify_all();
}

ShellConfirmSheetModel::ShellConfirmSheetModel(MainQueue& mainQueue, std::chrono::milliseconds answerLimit, QObject* parent)
    : QObject(parent)
    , m_mainQueue(mainQueue)
    , m_answerLimit(answerLimit)
{
}

ShellConfirmSheetModel::~ShellConfirmSheetModel()
{
    for (auto& pending : m_pending)
        pending.answer->give(false);
}

bool ShellConfirmSheetModel::confirm(const std::string& command, const std::string& workingDirectory)
{
    if (m_mainQueue.isMainThread())
        return false;
    // Only the queue is reached after the wait: it outlives this model.
    MainQueue& mainQueue = m_mainQueue;
    auto answer = std::make_shared<Answer>();
    auto id = m_nextID.fetch_add(1);
    QPointer<ShellConfirmSheetModel> self(this);
    m_mainQueue.post([self, pending = Pending { id, command, workingDirectory, answer }]() mutable {
        if (self)
            self->show(std::move(pending));
        else
            pending.answer->give(false);
    });
    std::unique_lock lock(answer->lock);
    if (answer->answered.wait_for(lock, m_answerLimit, [&] { return answer->approved.has_value(); }))
        return *answer->approved;
    // Unanswered in time: a denial, and the sheet stops asking.
    answer->approved = false;
    lock.unlock();
    mainQueue.post([self, id] {
        if (self)
            self->forget(id);
    });
    return false;
}

void ShellConfirmSheetModel::show(Pending pending)
{
    {
        std::lock_guard guard(pending.answer->lock);
        if (pending.answer->approved)
            return;
    }
    m_pending.push_back(std::move(pending));
    if (m_pending.size() == 1)
        Q_EMIT requestChanged();
}

void ShellConfirmSheetModel::forget(std::uint64_t id)
{
    auto found = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& pending) { return pending.id == id; });
    if (found == m_pending.end())
        return;
    bool wasShown = found == m_pending.begin();
    m_pending.erase(found);
    if (wasShown)
        Q_EMIT requestChanged();
}

void ShellConfirmSheetModel::answerFirst(bool approved)
{
    if (m_pending.empty())
        return;
    m_pending.front().answer->give(approved);
    m_pending.pop_front();
    Q_EMIT requestChanged();
}

QString ShellConfirmSheetModel::command() const
{
    return m_pending.empty() ? QString() : QString::fromStdString(m_pending.front().command);
}

QString ShellConfirmSheetModel::workingDirectory() const
{
    return m_pending.empty() ? QString() : QString::fromStdString(m_pending.front().workingDirectory);
}

void ShellConfirmSheetModel::approve()
{
    answerFirst(true);
}

void ShellConfirmSheetModel::deny()
{
    answerFirst(false);
}

} // namespace kiv::desktop

#include "moc_ShellConfirmSheetModel.cpp"
