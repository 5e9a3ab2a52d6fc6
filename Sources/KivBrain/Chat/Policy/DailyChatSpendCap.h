#pragma once

#include "KivBrain/Chat/Wire/ClientSource.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::usage {
class UsageStore;
}

namespace kiv::brain::chat {

// Refuses cloud chat turns once the chat surfaces together have spent the
// day's budget. Local turns are never capped.
class ChatSpendCap {
public:
    using Clock = std::chrono::system_clock;

    static constexpr const char* kBudgetVariable = "KIV_DAILY_CHAT_BUDGET_USD";
    static constexpr double kDefaultBudgetUSD = 5.0;
    static constexpr std::array<std::string_view, 4> kChatSources { "chat", clientSourceIOS, clientSourceDesktop, clientSourceWeb };

    ChatSpendCap() = delete;

    // The budget `kBudgetVariable` sets (nothing when it is unset). A value
    // that is not wholly a number (leading blanks and trailing text included)
    // means the default; a negative or NaN value means 0, which turns the cap off.
    static double budgetFrom(const std::optional<std::string>& variable);

    // What the chat sources have spent since local midnight of `now`'s day.
    static double todaysChatSpendUSD(usage::UsageStore& store, Clock::time_point now);

    // The error text to show when a cloud turn must be refused: the cap
    // `budgetUSD` is on and today's chat spend has reached it. Nothing otherwise.
    static std::optional<std::string> refusal(usage::UsageStore& store, Clock::time_point now, double budgetUSD);
};

} // namespace kiv::brain::chat
