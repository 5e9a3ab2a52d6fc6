#pragma once

#include <QLocale>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The Usage & Limits section's figures: how counts, money, the refresh age,
// the 30-day chart and the coding-CLI budget gauge read.
namespace usagefigures {

inline constexpr double kBudgetUSD = 2000;
inline constexpr int kChartDays = 30;
inline constexpr double kTallestBar = 70;
inline constexpr double kBarFloor = 2;
inline constexpr int kLabelEvery = 5;
// The smallest scale a chart or a bar is divided by, so an empty one is flat.
inline constexpr double kMinimumScale = 0.0001;
// The gauge's fill never shrinks to nothing, so the track still shows a sliver.
inline constexpr double kGaugeSliver = 0.001;
inline constexpr double kBudgetWarning = 0.8;
inline constexpr double kProviderWarning = 0.85;
inline constexpr double kLowestPercent = -100;
inline constexpr double kHighestPercent = 1000;
inline constexpr std::chrono::seconds kRefreshEvery { 60 };

// 999 reads "999", 1,000 "1.0K", 999,999 "1000.0K" (it stays in
// thousands), 1,000,000 "1.0M".
std::string formatUsageCount(std::int64_t count);

// "$" and the amount with two decimals, grouped as `locale` groups digits.
std::string money(double usd, const QLocale& locale);

// "Updated just now" until a whole minute has passed since the refresh,
// then "Updated <m>m ago"; a clock set back (a negative time) reads "just now".
std::string updatedLabel(std::chrono::nanoseconds sinceRefresh);

// The chart's divisor: its largest day, but never below kMinimumScale.
double chartScale(const std::vector<double>& costs);
// A day's bar in points: tallest for the largest day, kBarFloor at least.
double barHeight(double cost, double scale);
// The day label stands under every fifth day and the last.
bool showsDayLabel(int index, int count);

// The typed spend against the budget: a number with an optional leading "$"
// and grouping commas; anything else, blank included, counts as nothing.
struct BudgetGauge {
    // The spend's share of the budget, at most 1 (0 when unreadable).
    double fraction { 0 };
    // How far the fill is drawn: the fraction, but at least a sliver.
    double fill { kGaugeSliver };
    bool warning { false };
    // The share in whole percent, truncated toward zero: "75%".
    std::string label { "0%" };
};
std::optional<double> parseSpend(std::string_view text);
BudgetGauge budgetGauge(std::string_view spendText);

// A provider's used share drawn on its gauge.
struct ProviderGauge {
    double fill { kGaugeSliver };
    bool warning { false };
};
ProviderGauge providerGauge(double usedFraction);

// Agent ids and call sources share one colour table; anything else is gray.
// Colours as "#rrggbb".
std::string_view agentColor(std::string_view id);
std::string_view providerColor(std::string_view provider);

} // namespace usagefigures
} // namespace kiv::settings
