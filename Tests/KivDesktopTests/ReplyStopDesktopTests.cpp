// Escape in the workbench's message row ends the reply in progress, in the
// running desktop with the brain in process and a stand-in Ollama that
// streams its reply a piece at a time and holds the rest until the test
// lets it go. The question is typed and Escape pressed with the X server's
// keyboard, and the reply read off the X screen.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kStoppedModel = "llama3.2:3b";
constexpr std::string_view kStopQuestion = "What is a good name for a cat?";

// Clicked with the X pointer, the question typed and sent with the X
// keyboard.
void sendQuestionOnX(QQuickWindow* panel)
{
    auto* field = findItem(panel, "messageField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitUntilPlaced(panel, field));
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, field));
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the workbench's field did not take the click";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", std::string(kStopQuestion) }));
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString().toStdString() == kStopQuestion; }))
        << field->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
}

std::string ollamaLine(const std::string& text, bool done)
{
    return nlohmann::json { { "model", kStoppedModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } }.dump() + "\n";
}

// Ollama's last line of a reply, with its counts.
std::string doneLine()
{
    return nlohmann::json { { "model", "gemma4:26b" }, { "message", { { "role", "assistant" }, { "content", "" } } }, { "done", true },
               { "done_reason", "stop" }, { "prompt_eval_count", 40 }, { "eval_count", 3 } }
               .dump()
        + "\n";
}

TEST(ReplyStopDesktopTest, EscapeInTheMessageRowEndsTheReplyWhereItStands)
{
    ShellProgram program;
    auto held = std::make_shared<kiv::test::ChunkGate>();
    program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kStoppedModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", [held](const kiv::test::ReceivedRequest&) {
        return kiv::test::ScriptedReply { .status = 200,
            .headers = { { "Content-Type", "application/x-ndjson" } },
            .chunks = { { .bytes = ollamaLine("Whiskers", false) }, { .bytes = ollamaLine(" is a classic", false) },
                { .bytes = ollamaLine(" name for a cat.", false), .gate = held }, { .bytes = ollamaLine("", true) } } };
    });
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }) && program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kStoppedModel));

    auto* panel = program.app->workbench().panelWindow();
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(sendQuestionOnX(panel));

    auto session = program.app->windows().chatSession();
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == 2 && session->messages()[1].content == "Whiskers is a classic"; }));
    ASSERT_TRUE(session->isStreaming());
    auto* transcript = findItem(panel, "kiv.workbench.transcriptRow");
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(waitFor([&] { return transcript->height() > 100 && waitUntilPlaced(panel, transcript); }));
    const auto drawer = onXScreen(*panel, *transcript);
    keepXScreen(xScreenShowing(panel, drawer, "Whiskers is a classic"), "reply-before-escape");
    const auto eventsBefore = program.app->brainHost().brain()->context().shared->activityFeed->snapshot().size();

    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    held->open();
    ASSERT_TRUE(waitFor([&] {
        auto events = program.app->brainHost().brain()->context().shared->activityFeed->snapshot();
        return std::ranges::any_of(events, [](const brain::BrainEvent& event) { return event.message.find("[ChatStream] turn ") != std::string::npos; });
    }));
    // The model is let go on with the rest: the screen still shows the reply
    // cut where Escape found it, and the voice's "Thinking" is gone.
    auto* thinking = program.item("kiv.shell.voicePill.capsule");
    ASSERT_TRUE(thinking);
    ASSERT_TRUE(waitFor([&] { return !thinking->isVisible(); })) << "the window still says the agent is thinking";
    const auto shot = xScreenShowing(panel, drawer, "Whiskers is a classic [reply cut off]");
    keepXScreen(shot, "reply-after-escape");
    EXPECT_FALSE(showsText(shot, drawer, "Whiskers is a classic name for a cat")) << readText(shot, drawer);
    ASSERT_EQ(session->messages().size(), 2u);
    EXPECT_EQ(session->messages()[1].content, "Whiskers is a classic\n\n[reply cut off]");
    auto* field = findItem(panel, "messageField");
    EXPECT_TRUE(field->hasActiveFocus()) << "Escape stopped the reply and closed nothing else";

    // The turn ends as a cancelled one does: nothing above info about it.
    auto events = program.app->brainHost().brain()->context().shared->activityFeed->snapshot();
    for (std::size_t at = eventsBefore; at < events.size(); ++at) {
        const auto& message = events[at].message;
        const bool aboutTheTurn = message.find("ChatStream") != std::string::npos || message.find("/api/chat") != std::string::npos
            || message.find("cancel") != std::string::npos;
        EXPECT_FALSE(aboutTheTurn && (events[at].severity == brain::Severity::error || events[at].severity == brain::Severity::warn)) << message;
    }
}

// A turn from the window writes one info line, who answered it and how
// long it took, as a turn over HTTP does; its routing, the voice's state
// changes and the event stream's embedding are for the debug log.
TEST(ReplyStopDesktopTest, ATurnFromTheWindowWritesOneInfoLine)
{
    // The lead agent's own model is installed, as on a machine set up for it.
    constexpr std::string_view leadModel = "gemma4:26b";
    ShellProgram program;
    program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", leadModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ScriptedReply { .status = 200, .headers = { { "Content-Type", "application/x-ndjson" } },
            .body = ollamaLine("Whiskers.", false) + doneLine() };
    });
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }) && program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    auto* panel = program.app->workbench().panelWindow();
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }));
    const auto before = brain->context().shared->activityFeed->snapshot().size();

    ASSERT_NO_FATAL_FAILURE(sendQuestionOnX(panel));
    auto session = program.app->windows().chatSession();
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == 2 && !session->isStreaming(); }));
    ASSERT_TRUE(waitFor([&] {
        auto events = brain->context().shared->activityFeed->snapshot();
        return std::ranges::any_of(events, [](const brain::BrainEvent& event) { return event.message.find("[ChatStream] turn ") != std::string::npos; });
    }));
    std::vector<std::string> info;
    auto events = brain->context().shared->activityFeed->snapshot();
    for (std::size_t at = before; at < events.size(); ++at)
        if (events[at].severity == brain::Severity::info)
            info.push_back(events[at].message);
    ASSERT_EQ(info.size(), 1u) << testing::PrintToString(info);
    EXPECT_NE(info[0].find("[ChatStream] turn answered by gemma4:26b (local) in "), std::string::npos) << info[0];
}

// The program quits right after a new chat, before any event loop runs
// again: the bubbles the transcript let go of (a list deletes its released
// rows later), each with the ticking timer of its tool strip, go with the
// program instead of living on against the engine and scheduler that went.
// Left behind, their timers ran under the next program of the same process
// and read freed memory.
TEST(ReplyStopDesktopTest, TheBubblesOfAChatJustClearedGoWithTheProgram)
{
    ShellProgram program;
    program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kStoppedModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ScriptedReply { .status = 200, .headers = { { "Content-Type", "application/x-ndjson" } },
            .body = ollamaLine("Whiskers.", false) + doneLine() };
    });
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }) && program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kStoppedModel));
    auto* panel = program.app->workbench().panelWindow();
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(sendQuestionOnX(panel));

    auto session = program.app->windows().chatSession();
    QPointer<QQuickItem> strip;
    ASSERT_TRUE(waitFor([&] {
        if (session->messages().size() != 2 || session->isStreaming())
            return false;
        strip = findItem(findItem(panel, "bubble_" + QString::fromStdString(session->messages()[1].id.text())), "toolCallStrip");
        return !strip.isNull();
    }));
    // The new chat's own action, called here so that no event loop runs
    // between it and the quit.
    session->clearChat();
    session.reset();
    ASSERT_FALSE(strip.isNull()) << "the bubble went at once, so this case no longer shows one left for later";
    program.app.reset();
    EXPECT_TRUE(strip.isNull()) << "a bubble of the transcript outlived its program";
}

} // namespace
} // namespace kiv::desktop::test
