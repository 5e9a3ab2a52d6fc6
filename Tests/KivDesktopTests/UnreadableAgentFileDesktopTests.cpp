// An agent file of random bytes in the program's data folder: the Agents app,
// opened from the dock, names the file with the brain's cause and fix where
// the agent's row would be, and shows no other profile in its place.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivDesktop/Agents/AgentsAppViewModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace kiv::desktop::test {
namespace {

std::string randomBytes(std::size_t count)
{
    std::mt19937 generator(1984);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(byte(generator));
    return bytes;
}

AgentsAppViewModel* agentsViewModel(QQuickItem* inside)
{
    while (inside && !inside->property("model").value<QObject*>())
        inside = inside->parentItem();
    return inside ? qobject_cast<AgentsAppViewModel*>(inside->property("model").value<QObject*>()) : nullptr;
}

TEST(UnreadableAgentFileDesktopTest, TheAgentsAppNamesTheUnreadableFileWithItsCauseAndFixAndShowsNoOtherAgentInItsPlace)
{
    ShellProgram program([](DesktopOptions& options) {
        const auto agents = *options.dataDirectory + "/agents";
        std::filesystem::create_directories(agents);
        ASSERT_TRUE(base::writeFileAtomically(agents + "/vello.json", randomBytes(512)));
        ASSERT_TRUE(base::writeFileAtomically(agents + "/yarrick.json", R"({"id":"yarrick","name":"Yarrick","role":"Plans the week"})"));
    });
    ASSERT_TRUE(program.passSplash());
    // The boot guard keeps the launch's own app up for its first seconds.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));

    auto* tile = program.item("dockTile_kiv.agents");
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), tile));
    QQuickItem* line = nullptr;
    ASSERT_TRUE(waitFor([&] {
        line = program.item("kiv.agents.unreadable.vello");
        return line && line->isVisible() && program.item("kiv.agents.row.yarrick");
    })) << "the Agents app does not name agents/vello.json; open: " << program.app->shell().parts().appHost.activeAppID().value_or("none")
        << ", unreadable files listed: "
        << (program.item("kiv.agents.listCard") ? agentsViewModel(program.item("kiv.agents.listCard"))->unreadableAgents().size() : -1);

    const auto shown = line->property("text").toString().toStdString();
    EXPECT_TRUE(shown.starts_with("agents/vello.json cannot be read: it holds no agent Kiv can read (")) << shown;
    EXPECT_TRUE(shown.ends_with(
        "; move the file out of its folder (or put back a copy of it) and start Kiv again; a built-in agent is written afresh"))
        << shown;
    EXPECT_EQ(line->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));

    // Vello stays the active agent, with no row and no profile under edit:
    // neither the built-in profile the brain runs nor Yarrick stands in for it.
    EXPECT_EQ(program.item("kiv.agents.row.vello"), nullptr);
    auto* model = agentsViewModel(program.item("kiv.agents.listCard"));
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->canEdit());
    EXPECT_EQ(model->activeAgentID(), "vello");
    EXPECT_EQ(program.app->hosts().parts().services.activeAgent().selectedAgentID(), "vello");

    // The Identity card names the file in place of a profile.
    auto* identity = program.item("kiv.agents.identityUnreadable");
    ASSERT_TRUE(identity);
    EXPECT_TRUE(identity->isVisible());
    EXPECT_EQ(identity->property("text").toString().toStdString(), shown);
    // And no editor stands below it: nothing there could act on the file.
    for (const auto* name : { "kiv.agents.section.appearance", "kiv.agents.section.personality", "kiv.agents.section.voice",
             "kiv.agents.section.permissions", "kiv.agents.powerButton", "kiv.agents.deleteButton", "kiv.agents.resetButton" }) {
        auto* control = program.item(name);
        EXPECT_TRUE(!control || !control->isVisible()) << name << " stands over a file that cannot be read";
    }

    ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), line));
    const auto area = onXScreen(*program.mainWindow(), *line).adjusted(-4, -4, 4, 4);
    auto screen = xScreenShowing(program.mainWindow(), area, "agents/vello.json cannot be read: it holds no agent Kiv can read");
    keepXScreen(screen, "agents-unreadable-file");
    EXPECT_TRUE(showsText(screen, area, "move the file out of its folder (or put back a copy of it) and start Kiv again"))
        << readText(screen, area);
}

} // namespace
} // namespace kiv::desktop::test
