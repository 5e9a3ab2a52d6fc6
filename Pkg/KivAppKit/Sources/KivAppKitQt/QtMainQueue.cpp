/*
 * Posts tasks to the context object's event loop; even a post from that same thread is queued, so
 * the task never runs inside post.
 */
#include "KivAppKitQt/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>

namespace kiv::appkit {

QtMainQueue::QtMainQueue(QObject& context)
    : m_context(context)
{
}

void QtMainQueue::post(Task task)
{
    QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const
{
    return QThread::currentThread() == m_context.thread();
}

} // namespace kiv::appkit
