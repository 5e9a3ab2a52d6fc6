/*
 * Holds one table of the panel kinds with their stored name, title and symbol, and answers lookups
 * in both directions. The free functions read the table, and PanelKinds wraps them for QML, going
 * from stored name to kind to text.
 */
#include "KivWorkbench/PanelType.h"

#include <array>

namespace kiv::workbench {

namespace {

struct PanelRow {
    PanelType panel;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// The rows must stand in the order of the enum, because rowOf() uses the enum value as the index:
// memory is 3 and so reads the fourth row. A new kind needs its row at the same place and a larger
// array size.
constexpr std::array<PanelRow, 5> kPanels { {
    { PanelType::chats, "chats", "Chats", "ellipsis.bubble" },
    { PanelType::notes, "notes", "Notes", "doc.text" },
    { PanelType::canvas, "canvas", "Magic Canvas", "paintpalette" },
    { PanelType::memory, "memory", "ZuZ", "brain.head.profile" },
    { PanelType::logs, "logs", "Logs", "terminal" },
} };

const PanelRow& rowOf(PanelType panel)
{
    return kPanels[static_cast<std::size_t>(panel)];
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<PanelType> panelTypeFrom(std::string_view rawValue)
{
    // The match is exact, including case: "chats" is found, "Chats" is not.
    for (const auto& row : kPanels)
        if (row.raw == rawValue)
            return row.panel;
    return std::nullopt;
}

std::string_view rawValue(PanelType panel)
{
    return rowOf(panel).raw;
}

std::string_view panelTitle(PanelType panel)
{
    return rowOf(panel).title;
}

std::string_view panelSymbol(PanelType panel)
{
    return rowOf(panel).symbol;
}

PanelKinds::PanelKinds(QObject* parent)
    : QObject(parent)
{
}

QString PanelKinds::title(const QString& rawValue) const
{
    auto panel = panelTypeFrom(rawValue.toStdString());
    return panel ? fromView(panelTitle(*panel)) : QString();
}

QString PanelKinds::symbol(const QString& rawValue) const
{
    auto panel = panelTypeFrom(rawValue.toStdString());
    return panel ? fromView(panelSymbol(*panel)) : QString();
}

} // namespace kiv::workbench

#include "moc_PanelType.cpp"
