#pragma once

#include "KivBase/Subscription.h"
#include "KivUserDefaults/UserDefaults.h"

#include <functional>

namespace kiv::defaults {

// Calls `observer` after every change of any value of the domain `defaults`
// is a handle on, made through any handle, on the thread that made the
// change. Ending the subscription stops later calls; one already running on
// another thread may still finish.
[[nodiscard]] Subscription observeChanges(const UserDefaults& defaults, std::function<void()> observer);

} // namespace kiv::defaults
