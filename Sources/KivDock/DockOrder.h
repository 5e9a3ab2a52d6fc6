#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::dock {

using AppIDs = std::vector<std::string>;

// The order after dropping `draggedID` on `targetID`: towards the end it
// lands after its target, towards the start at the target's old place. An
// unknown id or a drop on itself keeps the order.
AppIDs reorder(const AppIDs& ids, const std::string& draggedID, const std::string& targetID);

// The order after an edit-mode arrow moves `appID` by `delta`; none when
// nothing moves (the first tile up, the last down, an unknown id).
std::optional<AppIDs> moveBy(const AppIDs& ids, const std::string& appID, int delta);

} // namespace kiv::dock
