// A long name a person gave an agent, in every view of the running desktop
// that shows it: the Agents list and Identity card, the bar, and the chat
// history's group header. Each name is cut with "…" within its own width,
// nothing beside it is pushed out or overlapped, and the pointer resting on
// a cut name shows the whole of it.

#include "AgentsDesktopFixture.h"
#include "XScreen.h"

#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopState.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kLongName = "My Research Assistant For The Garden And The Greenhouse Too";
constexpr std::string_view kModel = "llama3.2:3b";
constexpr std::string_view kReply = "The tomatoes want more light.";

QRectF sceneRect(const QQuickItem& item) { return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())); }

// Every shown item of the program's windows (the main window and the
// workbench strip's) whose text is `text`, their overlays' too.
std::vector<QQuickItem*> shownWithText(const QString& text)
{
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (!at->isVisible() || at->opacity() == 0)
            return;
        if (at->property("text").toString() == text && at->width() > 0)
            found.push_back(at);
        for (auto* child : at->childItems())
            walk(child);
    };
    for (auto* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) {
            auto* content = quick->contentItem();
            walk(content->parentItem() ? content->parentItem() : content);
        }
    return found;
}

// The ways a shown name can break its row: wider than the room it is given
// and not cut, or past the edge of its row or the rows that hold that, or
// over a shown item beside it at any of those levels (a ground or a mouse
// area under the whole row aside). A name the room holds whole is shown whole.
std::vector<std::string> faultsOf(QQuickItem* name)
{
    std::vector<std::string> faults;
    const auto where = name->objectName().toStdString();
    if (!name->property("truncated").toBool() && name->implicitWidth() > name->width() + 0.5)
        faults.push_back(where + " is not cut");
    const auto box = sceneRect(*name);
    QQuickItem* held = name;
    for (int level = 0; level < 3 && held->parentItem(); ++level, held = held->parentItem()) {
        auto* row = held->parentItem();
        if (!sceneRect(*row).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
            faults.push_back(where + " runs past " + row->metaObject()->className());
        for (auto* beside : row->childItems()) {
            const auto besideBox = sceneRect(*beside);
            if (beside == held || !beside->isVisible() || beside->width() == 0 || besideBox.contains(sceneRect(*held)))
                continue;
            if (besideBox.intersected(box).width() > 0.5)
                faults.push_back(where + " overlaps " + beside->objectName().toStdString() + " (" + beside->metaObject()->className() + ")");
        }
    }
    return faults;
}

class LongNamesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kModel } } } } }.dump() });
        desktop.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json line = { { "model", kModel }, { "message", { { "role", "assistant" }, { "content", kReply } } }, { "done", true } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        ASSERT_TRUE(waitFor([&] { return desktop.app->brainHost().brain() != nullptr; }));
        desktop.app->brainHost().brain()->setActiveLocalModel(std::string(kModel));
    }

    AgentRegistryClient& registry() { return desktop.app->hosts().parts().services.agentRegistry(); }
    DesktopState& state(QQuickWindow* window) { return *qobject_cast<DesktopState*>(window->property("desktop").value<QObject*>()); }

    void expectWholeRows(const QString& name, std::set<QString> wanted)
    {
        for (auto* shown : shownWithText(name)) {
            if (shown->objectName() == "kiv.plainToolTip.text")
                continue;
            wanted.erase(shown->objectName());
            for (const auto& fault : faultsOf(shown))
                ADD_FAILURE() << fault;
        }
        for (const auto& missing : wanted)
            ADD_FAILURE() << missing.toStdString() << " does not show the name";
    }

    AgentsDesktop desktop;
};

TEST_F(LongNamesDesktopTest, ALongAgentNameIsCutInEveryViewAndShownWholeUnderThePointer)
{
    const auto name = QString::fromUtf8(kLongName.data(), static_cast<qsizetype>(kLongName.size()));
    http::HttpRequest create { .method = "POST", .url = desktop.url("/v1/agents"),
        .body = nlohmann::json { { "id", "greenhouse" }, { "displayName", kLongName }, { "description", "Keeps the garden" }, { "voice", "" } }.dump() };
    create.headers.add("Content-Type", "application/json");
    create.headers.add("Authorization", "Bearer " + std::string(kToken));
    auto created = fetch(create);
    ASSERT_TRUE(created && created->status == 200) << (created ? created->body : created.error().message);

    auto agents = openAgentsApp(desktop);
    ASSERT_TRUE(agents.model);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = agents.item("kiv.agents.row.greenhouse")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(agents.window, row));
    ASSERT_TRUE(waitFor([&] {
        auto* identity = agents.item("kiv.agents.identity.name");
        return identity && identity->property("text").toString() == name && registry().selected() && registry().selected()->id == "greenhouse";
    }));

    // A chat with the agent, so the chat history groups one under its name.
    auto chat = desktop.app->windows().chatSession();
    chat->send(QStringLiteral("How do the tomatoes do?"), QStringLiteral("greenhouse"));
    ASSERT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kReply; }))
        << chat->errorMessage().value_or("");

    ASSERT_TRUE(waitForFrame(agents.window));
    expectWholeRows(name, { "kiv.agents.rowName", "kiv.agents.identity.name", "kiv.bar.agentPicker.label" });
    // The orb and the Permissions row stay whole inside the Identity card.
    const auto card = sceneRect(*agents.item("kiv.agents.identityCard"));
    for (const auto* part : { "kiv.agents.identity.orb", "kiv.agents.accessLevel" }) {
        auto* item = agents.item(part);
        ASSERT_NE(item, nullptr) << part;
        EXPECT_TRUE(card.contains(sceneRect(*item))) << part << " leaves the Identity card";
    }
    auto* orb = agents.item("kiv.agents.identity.orb");
    EXPECT_GE(orb->width(), 200) << "the orb shrank";
    keepXScreen(grabXScreen(), "x-screen-long-agent-name");

    // The pointer resting on the cut name in the list shows it whole.
    auto* listed = agents.item("kiv.agents.rowName");
    const auto at = agents.window->mapToGlobal(listed->mapToScene({ listed->width() / 2, listed->height() / 2 }).toPoint());
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()) }));
    EXPECT_TRUE(waitFor([&] {
        for (auto* shown : shownWithText(name))
            if (shown->objectName() == "kiv.plainToolTip.text")
                return true;
        return false;
    })) << "no tooltip holds the whole name";
    keepXScreen(grabXScreen(), "x-screen-long-agent-name-tip");

    state(agents.window).setShowChatHistorySheet(true);
    QQuickItem* header = nullptr;
    ASSERT_TRUE(waitFor([&] {
        header = findItem(agents.window, "kiv.chatHistory.agent.greenhouse");
        return header && header->isVisible() && waitForFrame(agents.window);
    }));
    auto* headerName = findItem(header, "kiv.chatHistory.agent.name");
    ASSERT_NE(headerName, nullptr);
    EXPECT_EQ(headerName->property("text").toString(), name) << "the group is headed by the agent's name, not its id";
    expectWholeRows(name, { "kiv.chatHistory.agent.name" });
    keepXScreen(grabXScreen(), "x-screen-long-agent-name-history");
}

} // namespace
} // namespace kiv::desktop::test
