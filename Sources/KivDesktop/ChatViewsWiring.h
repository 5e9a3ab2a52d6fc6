#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

class QQmlEngine;

namespace kiv::desktop {

class BrainHost;

// Hands the chat views of `engine` the desktop's timing seam, main queue and
// default notification centre, and the brain's creative installer once the
// brain runs. `host` must outlive the engine's views.
void configureChatViews(QQmlEngine& engine, Scheduler& scheduler, MainQueue& mainQueue, BrainHost& host);

} // namespace kiv::desktop
