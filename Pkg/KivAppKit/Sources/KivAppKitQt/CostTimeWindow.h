#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::appkit {

// The span of time the cost figure covers. The raw values are the labels the
// title bar shows and the text stored in settings.
enum class CostTimeWindow {
    thisChat,
    today,
    thisWeek,
    thisMonth,
    allTime,
};

inline constexpr std::array kAllCostTimeWindows { CostTimeWindow::thisChat, CostTimeWindow::today, CostTimeWindow::thisWeek,
    CostTimeWindow::thisMonth, CostTimeWindow::allTime };

std::string_view rawValue(CostTimeWindow window);
// Exact raw values only.
std::optional<CostTimeWindow> costTimeWindowFromRawValue(std::string_view text);

} // namespace kiv::appkit
