/*
 * Turns usage numbers into the labels, bar heights and gauge states of the Usage section. Each
 * function depends only on its arguments and the header's constants. Typed spend passes through a
 * strict text check, then a numeric conversion, then the gauge; chart bars are measured against
 * the scale computed from all the days.
 */
#include "KivSettingsCore/UsageFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kiv::settings::usagefigures {

namespace {

// The format must take exactly one double. Text beyond 63 characters is cut off, not overrun.
std::string printed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits with commas anywhere between them, then an optional fraction:
// "1,500", "1600.5", ".5". The commas are dropped.
std::optional<std::string> plainNumber(std::string_view text)
{
    std::string digits;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        digits += text[at++];
    // Set by the first digit. A comma before it refuses the text, so ",500" fails while "1,500"
    // gives "1500".
    bool whole = false;
    for (; at < text.size() && (isDigit(text[at]) || text[at] == ','); ++at) {
        if (text[at] == ',') {
            if (!whole)
                return std::nullopt;
            continue;
        }
        whole = true;
        digits += text[at];
    }
    bool fraction = false;
    if (at < text.size() && text[at] == '.') {
        digits += text[at++];
        for (; at < text.size() && isDigit(text[at]); ++at) {
            fraction = true;
            digits += text[at];
        }
    }
    // Leftover characters or a lack of digits refuse the text: "12x", "-" and "." fail, but "5."
    // passes.
    if (at != text.size() || (!whole && !fraction))
        return std::nullopt;
    return digits;
}

} // namespace

// Negative counts fall under the first test and print in full.
std::string formatUsageCount(std::int64_t count)
{
    if (count < 1'000)
        return std::to_string(count);
    if (count < 1'000'000)
        return printed("%.1fK", static_cast<double>(count) / 1'000.0);
    return printed("%.1fM", static_cast<double>(count) / 1'000'000.0);
}

std::string money(double usd, const QLocale& locale)
{
    // Grouping is switched on in a copy, because a locale may carry the option that omits
    // separators, as Qt's C locale does.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Built in steps: g++ 12 at -O3 warns falsely on a literal plus a temporary.
    std::string text = "$";
    text += grouped.toString(std::isfinite(usd) ? usd : 0.0, 'f', 2).toStdString();
    return text;
}

std::string updatedLabel(std::chrono::nanoseconds sinceRefresh)
{
    // The cast cuts fractions off: 59.9 s is still "just now", and 119 s reads "1m ago".
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(sinceRefresh).count();
    if (elapsed > 59)
        return "Updated " + std::to_string(elapsed / 60) + "m ago";
    return "Updated just now";
}

double chartScale(const std::vector<double>& costs)
{
    double largest = kMinimumScale;
    // A NaN or infinite day is skipped, so it can't flatten the other bars.
    for (double cost : costs)
        if (std::isfinite(cost))
            largest = std::max(largest, cost);
    return largest;
}

double barHeight(double cost, double scale)
{
    if (!std::isfinite(cost) || cost <= 0)
        return kBarFloor;
    // With a scale of 10, a cost of 5 draws 35 points, while 0.1 would draw 0.7 and is raised to
    // 2.
    return std::max(cost / std::max(scale, kMinimumScale) * kTallestBar, kBarFloor);
}

bool showsDayLabel(int index, int count)
{
    // For 30 days this labels indexes 0, 5, 10, 15, 20, 25 and 29.
    return index % kLabelEvery == 0 || index == count - 1;
}

std::optional<double> parseSpend(std::string_view text)
{
    // The dollar sign comes before any sign of the number: "$-5" is read, "-$5" is refused.
    if (text.starts_with('$'))
        text.remove_prefix(1);
    auto number = plainNumber(text);
    if (!number)
        return std::nullopt;
    // The C locale's strtod, on text that holds only sign, digits and a point.
    char* end = nullptr;
    double value = std::strtod(number->c_str(), &end);
    // Digits too many for a double convert to infinity and are refused here.
    if (end != number->c_str() + number->size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

BudgetGauge budgetGauge(std::string_view spendText)
{
    BudgetGauge gauge;
    auto spend = parseSpend(spendText);
    if (!spend)
        return gauge;
    // "1,500" gives 0.75 and "75%"; overspending stops at 1. A negative spend keeps its negative
    // fraction, while the fill stays a sliver.
    gauge.fraction = std::min(*spend / kBudgetUSD, 1.0);
    gauge.fill = std::max(gauge.fraction, kGaugeSliver);
    gauge.warning = gauge.fraction >= kBudgetWarning;
    // The lower bound keeps a hugely negative spend inside the range of the integer cast: -5,000
    // is -250 percent and reads "-100%".
    auto percent = std::clamp(gauge.fraction * 100, kLowestPercent, kHighestPercent);
    gauge.label = std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
    return gauge;
}

ProviderGauge providerGauge(double usedFraction)
{
    if (!std::isfinite(usedFraction))
        return {};
    // The fill is capped at 1, but the warning tests the share as given.
    return { .fill = std::max(std::min(usedFraction, 1.0), kGaugeSliver), .warning = usedFraction >= kProviderWarning };
}

std::string_view agentColor(std::string_view id)
{
    // Keys and colours view string literals, so a returned view never dangles. Lookup is
    // case-sensitive.
    static const std::map<std::string_view, std::string_view> table {
        { "vello", "#0a84ff" },
        { "yarrick", "#bf5af2" },
        { "tulla", "#ff375f" },
        { "vadi", "#64d2ff" },
        { "zader", "#ff9f0a" },
        { "spark", "#ffd60a" },
    };
    auto found = table.find(id);
    return found == table.end() ? "#8e8e93" : found->second;
}

std::string_view providerColor(std::string_view provider)
{
    static const std::map<std::string_view, std::string_view> table {
        { "OpenAI", "#30d158" },
        { "Anthropic", "#ff9f0a" },
        { "ElevenLabs", "#bf5af2" },
        { "DeepSeek", "#0a84ff" },
    };
    auto found = table.find(provider);
    return found == table.end() ? "#8e8e93" : found->second;
}

} // namespace kiv::settings::usagefigures
