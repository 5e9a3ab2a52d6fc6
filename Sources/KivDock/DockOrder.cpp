#include "KivDock/DockOrder.h"

#include <algorithm>

namespace kiv::dock {

namespace {

std::optional<std::ptrdiff_t> indexOf(const AppIDs& ids, const std::string& id)
{
    auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end())
        return std::nullopt;
    return found - ids.begin();
}

AppIDs moved(AppIDs ids, std::ptrdiff_t from, std::ptrdiff_t to)
{
    auto element = std::move(ids[from]);
    ids.erase(ids.begin() + from);
    ids.insert(ids.begin() + to, std::move(element));
    return ids;
}

} // namespace

AppIDs reorder(const AppIDs& ids, const std::string& draggedID, const std::string& targetID)
{
    const auto source = indexOf(ids, draggedID);
    const auto target = indexOf(ids, targetID);
    if (!source || !target || *source == *target)
        return ids;
    return moved(ids, *source, *target);
}

std::optional<AppIDs> moveBy(const AppIDs& ids, const std::string& appID, int delta)
{
    const auto index = indexOf(ids, appID);
    if (!index)
        return std::nullopt;
    const auto count = static_cast<std::ptrdiff_t>(ids.size());
    auto destination = std::min(*index + delta, count - 1);
    if (destination < 0) {
        if (*index == 0)
            return std::nullopt;
        destination = 0;
    }
    if (destination == *index)
        return std::nullopt;
    return moved(ids, *index, destination);
}

} // namespace kiv::dock
