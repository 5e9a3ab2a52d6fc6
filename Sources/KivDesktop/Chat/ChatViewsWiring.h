#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivNotifications/NotificationCenter.h"

class QQmlEngine;

namespace kiv::desktop {

class BrainHost;

// Hands the chat views of `engine` the desktop's timing seam, main queue and
// notification centre, and the brain's creative installer once the
// brain runs. `host` must outlive the engine's views.
void configureChatViews(QQmlEngine& engine, Scheduler& scheduler, MainQueue& mainQueue, notify::NotificationCenter& center, BrainHost& host);

} // namespace kiv::desktop
