#pragma once

#include "KivBase/MainQueue.h"

#include <QObject>

namespace kiv::appkit {

// The main queue of a Qt program: each task is a queued call on `context`
// (the application object), so it runs on the thread of its event loop.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject& context);

    void post(Task task) override;
    bool isMainThread() const override;

private:
    QObject& m_context;
};

} // namespace kiv::appkit
