/*
 * Turns a cost window into its label and back; the way back compares the text with rawValue of
 * each listed window, so "Today" is found and "today" is not.
 */
#include "KivAppKitQt/CostTimeWindow.h"

namespace kiv::appkit {

std::string_view rawValue(CostTimeWindow window)
{
    switch (window) {
    case CostTimeWindow::thisChat:
        return "This Chat";
    case CostTimeWindow::today:
        return "Today";
    case CostTimeWindow::thisWeek:
        return "This Week";
    case CostTimeWindow::thisMonth:
        return "This Month";
    case CostTimeWindow::allTime:
        return "All Time";
    }
    // Reached only by a value outside the enumerators.
    return "All Time";
}

std::optional<CostTimeWindow> costTimeWindowFromRawValue(std::string_view text)
{
    for (auto window : kAllCostTimeWindows) {
        if (rawValue(window) == text)
            return window;
    }
    return std::nullopt;
}

} // namespace kiv::appkit
