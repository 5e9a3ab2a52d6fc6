#include "KivAgents/AgentToolBundles.h"

#include "KivText/Text.h"

namespace kiv::agents {

namespace {

using enum CapabilityCategory;

struct CategoryRow {
    CapabilityCategory category;
    std::string_view raw;
    std::string_view icon;
};

constexpr std::array<CategoryRow, capabilityCategoryCount> categoryRows { {
    { web, "Web", "globe" },
    { files, "Files", "folder" },
    { execution, "Execution", "terminal" },
    { calendar, "Calendar", "calendar" },
    { automation, "Automation", "cursorarrow.click.2" },
    { screen, "Screen", "camera.viewfinder" },
    { clipboard, "Clipboard", "doc.on.clipboard" },
    { system, "System", "cpu" },
    { search, "Search", "magnifyingglass" },
    { notifications, "Notifications", "bell" },
    { network, "Network", "network" },
    { scripting, "Scripting", "applescript" },
    { memory, "Memory", "brain" },
    { images, "Images", "photo" },
    { browser, "Browser", "safari" },
    { notes, "Notes", "note.text" },
    { codeIntelligence, "Code Intelligence", "chevron.left.forwardslash.chevron.right" },
    { git, "Git", "arrow.triangle.branch" },
    { music, "Music", "music.note" },
    { creative, "Creative", "paintbrush" },
    { video, "Video", "film" },
    { audio, "Audio", "waveform" },
    { imageEdit, "Image Edit", "paintbrush.pointed" },
    { modeling3d, "3D Modeling", "cube" },
    { animation, "Animation", "figure.run" },
    { community, "Community", "person.3" },
    { webDesign, "Web Design", "globe.desk" },
    { mesh, "Mesh", "point.3.connected.trianglepath.dotted" },
    { shortcuts, "Shortcuts", "command.square" },
    { context, "Context", "brain.head.profile" },
    { email, "Email", "envelope" },
    { perception, "Perception", "eye" },
    { vantiro, "Vantiro", "paintbrush.pointed" },
    { contacts, "Contacts", "person.crop.rectangle.stack.fill" },
    { navigation, "Navigation", "arrow.triangle.turn.up.right.diamond.fill" },
} };

const CategoryRow& rowOf(CapabilityCategory category)
{
    return categoryRows[static_cast<std::size_t>(category)];
}

const std::set<CapabilityCategory> generalistCategories { web, files, execution, calendar, email, clipboard, notes, automation, shortcuts, context };

const std::vector<std::string> executorTools { "execute_command", "applescript_run", "open_file", "window_management", "mouse_control",
    "keyboard_control", "take_screenshot", "session_context", "run_shortcut", "track_project", "battery_status", "active_app", "launch_app",
    "list_running_apps", "process_list", "process_kill" };

constexpr std::string_view fallbackDescription = "Custom agent — full access";

} // namespace

const std::array<CapabilityCategory, capabilityCategoryCount>& allCapabilityCategories()
{
    static const auto all = [] {
        std::array<CapabilityCategory, capabilityCategoryCount> categories {};
        for (std::size_t index = 0; index < categoryRows.size(); ++index)
            categories[index] = categoryRows[index].category;
        return categories;
    }();
    return all;
}

std::string_view rawValue(CapabilityCategory category)
{
    return rowOf(category).raw;
}

std::string_view label(CapabilityCategory category)
{
    return rowOf(category).raw;
}

std::string_view icon(CapabilityCategory category)
{
    return rowOf(category).icon;
}

std::optional<CapabilityCategory> capabilityCategory(std::string_view raw)
{
    for (const auto& row : categoryRows)
        if (row.raw == raw)
            return row.category;
    return std::nullopt;
}

std::set<CapabilityCategory> AgentToolBundle::allCategories() const
{
    auto all = categories;
    all.insert(memory);
    all.insert(system);
    return all;
}

namespace agenttoolbundles {

const AgentToolBundle& vello()
{
    static const AgentToolBundle bundle { "vello", generalistCategories,
        { "web_search", "web_fetch", "check_email", "read_email", "draft_email", "list_events", "create_event", "delete_event",
            "list_calendars", "check_availability", "zuz_recall", "zuz_teach", "zuz_entities", "zuz_timeline", "session_context",
            "list_shortcuts", "run_shortcut" },
        "Default lead agent — balanced generalist with full access" };
    return bundle;
}

const AgentToolBundle& yarrick()
{
    static const AgentToolBundle bundle { "yarrick", generalistCategories, executorTools,
        "Deep executor — full system control, terminal, automation, app control" };
    return bundle;
}

const AgentToolBundle& tulla()
{
    static const AgentToolBundle bundle { "tulla", { automation, files, clipboard, web, context },
        { "open_file", "window_management", "take_screenshot", "workspace_status", "describe_screen", "clipboard_read", "clipboard_write",
            "session_context", "active_app", "launch_app", "list_running_apps", "finder_reveal" },
        "UI navigator — app control, screen analysis, creative workflows" };
    return bundle;
}

AgentToolBundle bundle(std::string_view agentID)
{
    const auto key = text::lowercased(agentID);
    for (const auto* builtIn : { &vello(), &yarrick(), &tulla() })
        if (builtIn->agentID == key)
            return *builtIn;
    return AgentToolBundle { std::string(agentID), generalistCategories, executorTools, std::string(fallbackDescription) };
}

std::vector<AgentToolBundle> allBundles()
{
    return { vello(), yarrick(), tulla() };
}

} // namespace agenttoolbundles

} // namespace kiv::agents
