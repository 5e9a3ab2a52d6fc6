/*
 * Carries a yes-or-no question from a tool call's thread to the main thread and the answer back.
 * confirm() posts the question with a shared Answer and sleeps on it; show() queues it, and
 * approve() or deny() answers the front of the queue. The first value put into an Answer stands,
 * whether it comes from the user, the time limit, the caller's stop token or the destructor. The
 * queue of questions is touched on the main thread alone, so the waiting thread posts its clean-up
 * there too.
 */
#include "KivDesktop/Chrome/ShellConfirmSheetModel.h"

#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace kiv::desktop {

namespace {

// Waits until the X server has taken every request this program sent, the
// sheet's unmapping among them: an approved click must land on what lies
// below the sheet, never on the sheet itself.
void letTheWindowSystemCatchUp()
{
    // The X server handles one connection's requests in order, so the reply to this small query
    // proves that the earlier ones were handled. Without an X11 connection there is nothing to
    // wait for.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (auto* connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

void ShellConfirmSheetModel::Answer::give(shell::ConfirmAnswer value)
{
    {
        std::lock_guard guard(lock);
        // A click can arrive after the waiter has already recorded a time-out; the caller has
        // acted on that value, so it must not change.
        if (given)
            return;
        given = value;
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
    // Each waiting tool call is released now, rather than sleeping on until its limit.
    for (auto& pending : m_pending)
        pending.answer->give(shell::ConfirmAnswer::timedOut);
}

shell::ConfirmAnswer ShellConfirmSheetModel::confirm(const shell::ConfirmRequest& request)
{
    if (m_mainQueue.isMainThread())
        return shell::ConfirmAnswer::timedOut;
    // Nothing of this model is read once the question is posted: the model
    // may close meanwhile; the queue outlives it.
    MainQueue& mainQueue = m_mainQueue;
    const auto answerLimit = m_answerLimit;
    auto answer = std::make_shared<Answer>();
    auto id = m_nextID.fetch_add(1);
    // The posted task may run after the model is gone; the QPointer is then null and the task
    // itself answers, so the caller still wakes.
    QPointer<ShellConfirmSheetModel> self(this);
    m_mainQueue.post([self, pending = Pending { id, request, answer }]() mutable {
        if (self)
            self->show(std::move(pending));
        else
            pending.answer->give(shell::ConfirmAnswer::timedOut);
    });
    // The predicate decides the result: an answer already given wins over a stop request or a
    // limit reached at the same moment.
    std::unique_lock lock(answer->lock);
    if (answer->answered.wait_for(lock, request.stop, answerLimit, [&] { return answer->given.has_value(); }))
        return *answer->given;
    // Unanswered in time, or given up by its caller: the sheet stops asking.
    const bool withdrawn = request.stop.stop_requested();
    // Recorded while the lock is still held, so a show() that runs later drops the question and a
    // late click changes nothing.
    answer->given = withdrawn ? shell::ConfirmAnswer::withdrawn : shell::ConfirmAnswer::timedOut;
    lock.unlock();
    mainQueue.post([self, id, withdrawn] {
        if (!self)
            return;
        if (withdrawn)
            self->withdraw(id);
        else
            self->forget(id);
    });
    return *answer->given;
}

void ShellConfirmSheetModel::show(Pending pending)
{
    {
        // The caller may have given up before this task ran; queuing the question then would ask
        // about a call that is over.
        std::lock_guard guard(pending.answer->lock);
        if (pending.answer->given)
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
    // The sheet displays only the front. With questions 7, 8 and 9 waiting, forgetting 8 changes
    // nothing on it, while forgetting 7 brings up 8.
    bool wasShown = found == m_pending.begin();
    m_pending.erase(found);
    if (wasShown)
        Q_EMIT requestChanged();
}

void ShellConfirmSheetModel::withdraw(std::uint64_t id)
{
    // A question given up before it was ever shown is not in the queue, so it leaves no notice.
    auto found = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& pending) { return pending.id == id; });
    if (found == m_pending.end())
        return;
    // The text is built first because forget() erases the entry that `found` points to.
    m_withdrawnNotice = QStringLiteral("The agent cancelled this request, so it will not run: %1").arg(QString::fromStdString(found->request.action));
    forget(id);
    Q_EMIT withdrawnNoticeChanged();
}

void ShellConfirmSheetModel::dismissWithdrawnNotice()
{
    if (m_withdrawnNotice.isEmpty())
        return;
    m_withdrawnNotice.clear();
    Q_EMIT withdrawnNoticeChanged();
}

void ShellConfirmSheetModel::answerFirst(shell::ConfirmAnswer answer)
{
    if (m_pending.empty())
        return;
    // This copy keeps the Answer alive once its entry has left the queue.
    auto answered = m_pending.front().answer;
    m_pending.pop_front();
    // The sheet hides (or shows the next question) before the action runs.
    Q_EMIT requestChanged();
    letTheWindowSystemCatchUp();
    answered->give(answer);
}

QString ShellConfirmSheetModel::question() const
{
    return m_pending.empty() ? QString() : QString::fromStdString(m_pending.front().request.question);
}

QString ShellConfirmSheetModel::command() const
{
    return m_pending.empty() ? QString() : QString::fromStdString(m_pending.front().request.action);
}

QString ShellConfirmSheetModel::workingDirectory() const
{
    return m_pending.empty() ? QString() : QString::fromStdString(m_pending.front().request.place);
}

void ShellConfirmSheetModel::approve()
{
    answerFirst(shell::ConfirmAnswer::approved);
}

void ShellConfirmSheetModel::deny()
{
    answerFirst(shell::ConfirmAnswer::denied);
}

} // namespace kiv::desktop

#include "moc_ShellConfirmSheetModel.cpp"
