/*
 * Turns a budget setting into a dollar amount and compares it with what the chat sources have cost
 * since local midnight. budgetFrom reads the setting, and refusal takes the resulting budget, sums
 * the costs through todaysChatSpendUSD and produces a message once the budget is reached.
 */
#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"

#include "KivBrain/Chat/Wire/ChatStreamEvent.h"

#include "KivUsage/LocalCalendar.h"
#include "KivUsage/UsageStore.h"

#include <fmt/format.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace kiv::brain::chat {

namespace {

// Parses the whole text as a number the way the C locale's strtod reads it;
// nothing when any character is left over or the text starts with a blank.
std::optional<double> parseWholeNumber(const std::string& text)
{
    // Created once and kept for the life of the process. A fixed locale keeps "2.5" readable even
    // where the process locale uses a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty() || !cLocale)
        return std::nullopt;
    // The explicit length keeps the NUL in the set; without it the view would end before that
    // character.
    constexpr std::string_view kLeadingBlanks { " \t\n\v\f\r\0", 7 };
    if (kLeadingBlanks.find(text.front()) != std::string_view::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // For "5 USD" parsing stops after the 5, so the text is rejected.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

double ChatSpendCap::budgetFrom(const std::optional<std::string>& variable)
{
    if (!variable)
        return kDefaultBudgetUSD;
    const std::optional<double> value = parseWholeNumber(*variable);
    if (!value)
        return kDefaultBudgetUSD;
    if (std::isnan(*value) || *value < 0)
        return 0;
    return *value;
}

double ChatSpendCap::todaysChatSpendUSD(usage::UsageStore& store, Clock::time_point now)
{
    const Clock::time_point midnight = usage::LocalCalendar::startOfDay(now);
    double spent = 0;
    for (std::string_view source : kChatSources)
        spent += store.costForSource(source, midnight);
    return spent;
}

std::optional<std::string> ChatSpendCap::refusal(usage::UsageStore& store, Clock::time_point now, double budget)
{
    // Checked first, so a cap that is off never queries the store.
    if (budget <= 0)
        return std::nullopt;
    const double spent = todaysChatSpendUSD(store, now);
    // Reaching the budget exactly already refuses: 5.00 spent of 5.00 is not below it.
    if (spent < budget)
        return std::nullopt;
    return chatstreamerrortext::dailyBudgetReached(spent, budget);
}

} // namespace kiv::brain::chat
