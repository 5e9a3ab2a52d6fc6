// The Chats app in the running desktop: registered in place of both
// stand-ins, listing the chats a person had through the window's gateway,
// and driven by the assistant's app-control tools over the forge's MCP route.

#include "DesktopTestSupport.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chats/ChatHistoryViewModel.h"
#include "KivDesktop/Chats/ChatsAppControl.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Chats/ChatsAppViewModel.h"
#include "KivDesktop/Chats/ChatsAssembly.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/WindowRegistry.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

// The same name goes into the server's model list, its replies and the active local model, so the
// chats ask for a model the server lists.
constexpr std::string_view kChatsModel = "llama3.2:3b";

// One launched desktop on a temporary home, with a scripted model server and a clock that the test
// moves by hand. The test reads the desktop's own objects through `app` and sends tool calls to
// the same desktop through `port`, so one side can confirm what the other did.
class ChatsProgram {
public:
    ChatsProgram()
    {
        application();
        // Written before launchDesktop, so the theme is already in the home's settings when the
        // desktop starts.
        defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
        (void)settings.setString("kiv.theme.mode", "black");
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kChatsModel } } } } }.dump() });
        // The request is ignored: every chat gets the same single line, already marked done, so a
        // reply completes in one piece and the test can wait for its exact text.
        ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json reply = { { "model", kChatsModel }, { "message", { { "role", "assistant" }, { "content", "Happy to help with that." } } },
                { "done", true }, { "eval_count", 5 } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
        });
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock });
        // Copied out first, because the options are moved into launchDesktop on the next line.
        port = options.port;
        app = launchDesktop(std::move(options));
    }

    // One tool call the way a coding agent makes it, and the state it answers.
    nlohmann::json tool(const std::string& name, const nlohmann::json& arguments) const
    {
        // With exceptions turned off, text that is not JSON parses to a discarded value, which is
        // no object, so the caller gets null. Indexing that null with a key yields null again, and
        // a failed call shows up as a mismatch in an expectation instead of a throw.
        auto parsed = nlohmann::json::parse(forgeToolText(fetch(forgeToolRequest(port, name, arguments))), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json();
    }
    // The answer unparsed, for refusals: their wording is what the test checks, and tool() would
    // reduce plain text to null.
    std::string toolText(const std::string& name, const nlohmann::json& arguments) const
    {
        return forgeToolText(fetch(forgeToolRequest(port, name, arguments)));
    }

    // Looked up afresh on each call; null while no visible window carries the name.
    QQuickWindow* mainWindow() const
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }

    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::uint16_t port { 0 };
    // Declared last so it is destroyed first: the desktop was given the home's path, the server's
    // address and a pointer to the clock, and these must outlive it.
    std::unique_ptr<KivDesktopApp> app;
};

TEST(ChatsDesktopTest, TheAssistantListsSearchesAndResumesThePersonsChats)
{
    ChatsProgram program;
    auto& host = program.app->shell().parts().appHost;
    auto& registry = program.app->shell().parts().registry;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value() && program.app->brainHost().isRunning(); }));
    // The boot guard is timed by the test's clock, so it is moved one second past the hold.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
    // The brain's own registration (posted once its holder's sink fired)
    // left the real app in place.
    ASSERT_TRUE(waitFor([&] {
        // Reopened and read whole on every poll, so lines added since the last one count. A file
        // that is not there yet reads as empty text and the wait goes on.
        std::ifstream trace(program.home.path() + "/state/kiv-debug.log");
        std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
        return text.find("[BrainHolder] sink fired") != std::string::npos;
    }));
    // The log line shows only that the sink fired. The registration it posted still sits in the
    // event queue and has to run before the registry is looked at.
    QCoreApplication::processEvents();
    auto* chatsApp = dynamic_cast<ControlledApp*>(registry.app("kiv.chats").get());
    ASSERT_TRUE(chatsApp);
    EXPECT_EQ(chatsApp->displayName(), "Chats");
    EXPECT_EQ(chatsApp->icon(), "bubble.left.and.bubble.right.fill");
    EXPECT_TRUE(chatsApp->isRemovable());

    // Two chats in the window, the first with the agent "alpha".
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kChatsModel));
    // This object stays the same throughout while its conversation id changes, so the later resume
    // can be observed on it.
    auto& session = *program.app->shell().parts().windows.entries().front().chatVM;
    auto chat = [&](const char* text, const char* agent) {
        session.send(QString::fromUtf8(text), QString::fromUtf8(agent));
        // Not streaming could also be true before a reply begins, so the wait asks for the reply's
        // text as the last message too.
        return waitFor([&] {
            const auto& messages = session.messages();
            return !session.isStreaming() && messages.size() >= 2 && messages.back().content == "Happy to help with that.";
        });
    };
    ASSERT_TRUE(chat("Please plan my week around the alpine trip.", "alpha")) << session.errorMessage().value_or("");
    auto firstChat = session.conversationId();
    // Ends the first conversation; otherwise the next sentence could join it, and there would be
    // one chat to list instead of two.
    session.clearChat();
    ASSERT_TRUE(chat("What should I cook tonight?", "")) << session.errorMessage().value_or("");
    auto secondChat = session.conversationId();
    ASSERT_NE(firstChat, secondChat);

    // The history browser's model reads the same store.
    std::unique_ptr<ChatHistoryViewModel> history(program.app->chats().makeHistoryViewModel(nullptr));
    history->load();
    // Loading finishes some time after load() returns; the error and the count are read only after
    // that.
    ASSERT_TRUE(waitFor([&] { return !history->isLoading(); }));
    EXPECT_EQ(history->loadError(), "");
    ASSERT_EQ(history->count(), 2);
    EXPECT_EQ(history->model().previews().at(firstChat), "Please plan my week around the alpine trip.");
    EXPECT_EQ(history->model().agentIDs().at(firstChat), "alpha");

    host.activate("kiv.chats");
    auto& control = program.app->chats().control();
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = findItem(program.mainWindow(), "kiv.chats.view")) != nullptr; }));
    auto* viewModel = qobject_cast<ChatsAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(viewModel);
    // The view can exist before its list is filled, so the tools are called only once both chats
    // are in the snapshot.
    ASSERT_TRUE(waitFor([&] { return control.snapshot().conversations.size() == 2; }));
    EXPECT_EQ(viewModel->count(), 2);
    auto got = program.tool("app_get", { { "app_id", "kiv.chats" } });
    auto state = got["state"];
    EXPECT_EQ(got["appId"], "kiv.chats");
    EXPECT_EQ(state["count"], 2) << got.dump();
    // The chat sent with an empty agent is counted under "unknown": one for alpha and one for
    // unknown make the count of 2. Here alpha comes first although its chat is the older one,
    // while the conversations below run newest first.
    EXPECT_EQ(state["agents"].dump(), R"([{"agent":"alpha","collapsed":false,"count":1},{"agent":"unknown","collapsed":false,"count":1}])");
    // Stops here on a wrong size, since the lines below index both entries.
    ASSERT_EQ(state["conversations"].size(), 2u);
    EXPECT_EQ(state["conversations"][0]["id"], secondChat.text());
    EXPECT_EQ(state["conversations"][0]["title"], "What should I cook tonight?");
    EXPECT_EQ(state["conversations"][1]["id"], firstChat.text());

    // The query is expected back exactly as sent, capitals included, and stays set during the
    // resume that follows.
    program.tool("app_invoke", { { "app_id", "kiv.chats" }, { "action", "search" }, { "args", { { "query", "ALP" } } } });
    EXPECT_EQ(program.tool("app_get", { { "app_id", "kiv.chats" } })["state"]["searchText"], "ALP");

    // Resuming the older chat opens it in the window's workbench chat.
    program.tool("app_invoke", { { "app_id", "kiv.chats" }, { "action", "resume" }, { "args", { { "id", firstChat.text() } } } });
    ASSERT_TRUE(waitFor([&] { return session.conversationId() == firstChat; }));
    // The id may change before the stored turns are in, so the question and its reply are waited
    // for separately.
    ASSERT_TRUE(waitFor([&] { return session.messages().size() == 2u; }));
    EXPECT_EQ(session.messages().front().content, "Please plan my week around the alpine trip.");

    // A fresh random id belongs to neither chat. The refusal must name it and leave the open
    // conversation, its messages and the search text as they were.
    auto unknown = Uuid::random();
    auto refused = program.toolText("app_invoke", { { "app_id", "kiv.chats" }, { "action", "resume" }, { "args", { { "id", unknown.text() } } } });
    EXPECT_NE(refused.find("no listed conversation has the id '" + unknown.text() + "'"), std::string::npos) << refused;
    EXPECT_EQ(session.conversationId(), firstChat);
    EXPECT_EQ(session.messages().front().content, "Please plan my week around the alpine trip.");
    EXPECT_EQ(control.snapshot().searchText, "ALP");
}

} // namespace
} // namespace kiv::desktop::test
