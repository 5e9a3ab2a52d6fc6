/*
 * Maps each bar action to a stable raw string and a menu label through one table, and maps a raw
 * string back to its action.
 */
#include "BarItemKind.h"

namespace kiv::workbench {

namespace {

struct KindNames {
    std::string_view raw;
    std::string_view label;
};

// Rows follow the enum's order, since the value is the index. A missing row would still compile
// and leave empty names.
constexpr std::array<KindNames, kAllBarItemKinds.size()> kNames { {
    { "newChat", "New Chat" },
    { "chatHistory", "Chat History" },
    { "notes", "Notes" },
    { "canvas", "Magic Canvas" },
    { "memory", "ZuZ" },
    { "snapshot", "Snapshot" },
    { "logs", "Logs" },
    { "walkieTalkie", "Walkie-Talkie" },
    { "moduleMaker", "Vaz Evuvi" },
    { "record", "Record" },
} };

} // namespace

std::string_view rawValue(BarItemKind kind)
{
    return kNames[static_cast<std::size_t>(kind)].raw;
}

// Searches the same table, so "logs" gives the logs kind, while "Logs" or an unknown name gives
// nothing.
std::optional<BarItemKind> barItemKindFrom(std::string_view raw)
{
    for (auto kind : kAllBarItemKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::string_view label(BarItemKind kind)
{
    return kNames[static_cast<std::size_t>(kind)].label;
}

} // namespace kiv::workbench
