#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::workbench {

// The built-in actions a bar slot can hold, in the order menus list them.
enum class BarItemKind {
    newChat,
    chatHistory,
    notes,
    canvas,
    memory,
    snapshot,
    logs,
    walkieTalkie,
    moduleMaker,
    record,
};

inline constexpr std::array kAllBarItemKinds { BarItemKind::newChat, BarItemKind::chatHistory, BarItemKind::notes, BarItemKind::canvas,
    BarItemKind::memory, BarItemKind::snapshot, BarItemKind::logs, BarItemKind::walkieTalkie, BarItemKind::moduleMaker,
    BarItemKind::record };

std::string_view rawValue(BarItemKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<BarItemKind> barItemKindFrom(std::string_view rawValue);
std::string_view label(BarItemKind kind);

} // namespace kiv::workbench
