// The Kiv executable as a person starts it, its local model server a
// stand-in that answers as Ollama does: a reply Ollama breaks off shows in
// the window as far as it came, marked as cut with Ollama's words under it,
// and so again after Ctrl+Q and a new start; and a chat sent while the
// sqlite3 shell holds conversation.db is kept, said so, and stored once the
// file is free, while the program runs or, across a quit, at its next start.
// The question is typed with the X keyboard and the window read off the X
// screen by tesseract.

#include "ProgramOnX.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace kiv::desktop::test::cutreply {
namespace {

constexpr std::string_view kModel = "gemma4:26b";
constexpr std::string_view kStory = "Tell me a story [ollama-midstream]";
constexpr std::string_view kOllamaWords = "Ollama says: an error was encountered while running the model.";

// The person's last message in a chat request to Ollama.
std::string lastAsked(const kiv::test::ReceivedRequest& request)
{
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::string asked;
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            if (message.value("role", "") == "user")
                asked = message.value("content", "");
    return asked;
}

// The stand-in Ollama, reached on the local model server's own port: it
// breaks off the story after two pieces with the error line Ollama sends,
// and answers every other last message whole (the story stays in the
// history a later request carries).
struct StandInOllama {
    StandInOllama()
    {
        server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
        server.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) {
            if (lastAsked(request).contains("ollama-midstream"))
                return kiv::test::ollama::brokenStream(kModel, { "Partial", " answer" }, "an error was encountered while running the model");
            return kiv::test::ollama::wholeStream(kModel, { "Noted", "." });
        });
    }
    kiv::test::TestHttpServer server;
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
};

// What the sqlite3 shell prints for `sql` on the program's conversation file.
std::string askConversations(const kiv::test::TempDir& home, const std::string& sql)
{
    process::SpawnOptions options;
    options.program = std::string(kiv::test::SQLiteShellLock::shell);
    // The program may be writing the file as the shell asks: the shell waits
    // for that write as any reader would, instead of answering nothing.
    options.arguments = { "-readonly", "-cmd", ".timeout 30000", home.path() + "/kiv/conversation.db", sql };
    auto run = process::run(options, { .timeout = std::chrono::seconds(60) });
    if (!run)
        return "sqlite3 did not run: " + run.error().message;
    if (!run->status.success())
        return "sqlite3 failed: " + run->standardError;
    return run->standardOutput;
}

// Ctrl+Q on the window, and the program's exit.
void quitWithCtrlQ(ProgramOnX& program)
{
    runXdotool({ "key", "ctrl+q" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
}

bool readsAll(const std::string& read, const std::vector<std::string_view>& parts)
{
    return std::all_of(parts.begin(), parts.end(), [&](std::string_view part) { return lettersOf(read).contains(lettersOf(part)); });
}

// Chats opened from the bar's slot its tooltip names, `word` typed into its
// search field with the X keyboard, and the screen read until it lists the
// one chat holding `sentence`.
void findInChats(ProgramOnX& program, std::string_view word, std::string_view sentence, const char* keptAs)
{
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    std::string read;
    const auto chats = barButtonOnX(*message, "Chats", read);
    if (!chats)
        keepXScreen(grabXScreen(), "chats-no-bar-button");
    ASSERT_TRUE(chats) << "no button of the bar has the tooltip \"Chats\"; the tooltips read: " << read;
    runXdotool({ "mousemove", "--sync", std::to_string(chats->center().x()), std::to_string(chats->center().y()), "click", "1" });
    const QRect above(message->window.topLeft(), QPoint(message->window.right(), message->field.top() - 1));
    std::optional<QRect> search;
    screen = grabUntil([&](const QImage& shot) { return (search = wordOnScreen(shot, above, "Search")) || program.ended(); });
    if (!search)
        keepXScreen(screen, "chats-no-search-field");
    ASSERT_TRUE(search) << "Chats shows no search field; the program said:\n" << program.said();
    runXdotool({ "mousemove", "--sync", std::to_string(search->center().x()), std::to_string(search->center().y()), "click", "1" });
    runXdotool({ "type", "--delay", "20", std::string(word) });
    // The count says the list is the search's result, not every chat.
    const QRect found(QPoint(above.left(), search->top() - 60), above.bottomRight());
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, found.intersected(shot.rect()));
        return readsAll(read, { "1 of 1 chat", sentence }) || program.ended();
    });
    keepXScreen(screen, keptAs);
    EXPECT_TRUE(readsAll(read, { "1 of 1 chat", sentence })) << read;
}

TEST(CutReplyProgramTest, AReplyOllamaBreaksOffShowsCutWithOllamasWordsAndIsStoredSoAcrossARelaunch)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    const std::vector<std::string_view> cutReply { "Partial answer", "[reply cut off]", kOllamaWords };
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        typeIntoMessageField(*message, std::string(kStory));

        const QRect chat = chatOnX(*message);
        std::string read;
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return readsAll(read, cutReply) || program.ended();
        });
        keepXScreen(screen, "cut-reply-in-session");
        EXPECT_TRUE(readsAll(read, cutReply)) << read;
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
    }
    const auto stored = askConversations(home, "SELECT content FROM turns WHERE role = 'assistant';");
    EXPECT_TRUE(stored.starts_with("Partial answer\n\n[reply cut off]\n\n\u26A0\uFE0F ")) << stored;
    EXPECT_TRUE(stored.contains(kOllamaWords)) << stored;

    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the relaunch; the program said:\n" << again.said();
    // The transcript opens with the next message, as it does for a person.
    typeIntoMessageField(*message, "Thanks anyway");
    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return (readsAll(read, cutReply) && readsAll(read, { "Noted." })) || again.ended();
    });
    keepXScreen(screen, "cut-reply-after-relaunch");
    // The new message is answered whole, so the cut mark read is the stored one's.
    EXPECT_TRUE(readsAll(read, cutReply) && readsAll(read, { "Noted." })) << read;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));
}

TEST(CutReplyProgramTest, AChatSentWhileAnotherProgramHoldsTheConversationFileIsKeptAndStoredOnceItIsFree)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    constexpr std::string_view kSentence = "My dentist appointment is on Tuesday at nine";
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        ASSERT_TRUE(std::filesystem::exists(home.path() + "/kiv/conversation.db"));

        // As a SQLite browser a person opened may: the write lock held until
        // the test lets it go.
        kiv::test::SQLiteShellLock shell(home.path() + "/kiv/conversation.db");
        ASSERT_TRUE(shell.hold()) << shell.problem;

        typeIntoMessageField(*message, std::string(kSentence));
        const QRect chat = chatOnX(*message);
        std::string read;
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return readsAll(read, { kSentence, "Noted.", "This chat is not saved yet", "another program holds" }) || program.ended();
        });
        keepXScreen(screen, "chat-kept-while-file-held");
        EXPECT_TRUE(readsAll(read, { kSentence, "Noted.", "This chat is not saved yet" })) << read;
        EXPECT_EQ(askConversations(home, "SELECT count(*) FROM turns;"), "0\n") << "the lock held, nothing could be written";

        ASSERT_TRUE(shell.release());
        // Once the file is free the turns are stored and the notice goes:
        // read off a screen that still shows the chat, so a reading that
        // came back empty is not taken for the notice gone.
        auto noticeGone = [&] { return readsAll(read, { kSentence, "Noted." }) && !readsAll(read, { "not saved yet" }); };
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return noticeGone() || program.ended();
        });
        EXPECT_TRUE(noticeGone()) << read;
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
    }
    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    // What Chats lists and searches: the conversation with both turns.
    EXPECT_EQ(askConversations(home,
                  "SELECT c.title || '|' || t.role || '|' || t.content FROM turns t JOIN conversations c ON c.id = t.conversation_id "
                  "WHERE t.content LIKE '%dentist%';"),
        std::string(kSentence) + "|user|" + std::string(kSentence) + "\n");
    EXPECT_EQ(askConversations(home, "SELECT count(*) FROM turns;"), "2\n");

    // And as a person finds it: Chats opened from its slot in the bar, its
    // search field clicked and "dentist" typed there.
    ASSERT_NO_FATAL_FAILURE(findInChats(again, "dentist", kSentence, "chats-search-finds-chat-sent-while-file-held"));
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));
}

// Ollama's /api/embed: one vector for each input, a string or a list.
kiv::test::ScriptedReply embeddings(const kiv::test::ReceivedRequest& request)
{
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const std::size_t inputs = body.is_object() && body.contains("input") && body["input"].is_array() ? body["input"].size() : 1;
    // As long as the embedding model's vectors, so the memory keeps them.
    constexpr std::size_t dimensions = 768;
    nlohmann::json vectors = nlohmann::json::array();
    for (std::size_t at = 0; at < inputs; ++at)
        vectors.push_back(std::vector<double>(dimensions, 0.5));
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "model", "nomic-embed-text" }, { "embeddings", vectors } }.dump() };
}

// What the memory's passes ask the model server: every request but a chat turn's.
std::vector<kiv::test::ReceivedRequest> memoryRequests(const kiv::test::TestHttpServer& server, std::string_view path)
{
    auto requests = server.requests();
    std::erase_if(requests, [&](const kiv::test::ReceivedRequest& request) { return !request.target.starts_with(path); });
    return requests;
}

bool anyHolds(const std::vector<kiv::test::ReceivedRequest>& requests, std::string_view words)
{
    return std::ranges::any_of(requests, [&](const kiv::test::ReceivedRequest& request) { return request.body.contains(words); });
}

// A reply cut by Escape is kept and shown with its mark, and the memory
// reads it as far as it was said: neither the next turn's history nor any
// of the memory's extractions, summaries and vectors carries the mark.
TEST(CutReplyProgramTest, AReplyCutByEscapeNeverReachesTheModelServerWithItsMark)
{
    // What the model said before Escape; the rest is held until the cut.
    constexpr std::string_view kSaid = "Hello from the grey marsh";
    auto held = std::make_shared<kiv::test::ChunkGate>();
    kiv::test::TestHttpServer server;
    // An extraction and an embedding model installed beside the chat's, so
    // the memory's passes run as on a machine set up for them.
    server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel), "qwen2.5:7b", "nomic-embed-text" }));
    server.handle("POST", "/api/chat", [held](const kiv::test::ReceivedRequest& request) {
        if (!lastAsked(request).contains("herons"))
            return kiv::test::ollama::wholeStream(kModel, { "Noted", "." });
        auto reply = kiv::test::ollama::wholeStream(kModel, { "Hello from the", " grey marsh", " where herons wade." });
        reply.chunks[2].gate = held;
        return reply;
    });
    server.handle("POST", "/api/generate", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "model", "qwen2.5:7b" }, { "response", "NONE" }, { "done", true } }.dump() };
    });
    server.handle("POST", "/api/embed", embeddings);
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    ProgramOnX program(home);
    ASSERT_TRUE(program.shown()) << program.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Tell me about herons please");
    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return readsAll(read, { kSaid }) || program.ended();
    });
    ASSERT_TRUE(readsAll(read, { kSaid })) << read;
    runXdotool({ "key", "Escape" });
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return readsAll(read, { kSaid, "[reply cut off]" }) || program.ended();
    });
    keepXScreen(screen, "reply-cut-by-escape");
    ASSERT_TRUE(readsAll(read, { kSaid, "[reply cut off]" })) << read;
    held->open();

    typeIntoMessageField(*message, "Thanks anyway");
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return readsAll(read, { "Thanks anyway", "Noted." }) || program.ended();
    });
    ASSERT_TRUE(readsAll(read, { "Thanks anyway", "Noted." })) << read;
    // The memory takes exchanges one at a time: once it asks about the
    // second, it has read the cut one whole, and the event stream has asked
    // for the cut reply's vector.
    waitFor([&] {
        const bool secondAsked = anyHolds(memoryRequests(server, "/api/generate"), "Thanks anyway");
        return (secondAsked && anyHolds(memoryRequests(server, "/api/embed"), kSaid)) || program.ended();
    }, std::chrono::seconds(300));
    EXPECT_TRUE(anyHolds(memoryRequests(server, "/api/generate"), kSaid)) << "the memory never read the cut exchange";
    EXPECT_TRUE(anyHolds(memoryRequests(server, "/api/embed"), kSaid)) << "the cut reply was never embedded";
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.body.contains("[reply cut off]")) << request.method << " " << request.target << ": " << request.body;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
}

// The file held through a quit: the kept turns wait in a file of their own,
// the quit says so in the window before it closes, and the next start, the
// lock ended, stores them once each in their conversation, where Chats'
// search finds them and the restored transcript no longer says unsaved.
TEST(CutReplyProgramTest, AChatKeptWhileTheConversationFileIsHeldThroughAQuitIsStoredAtTheNextStart)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    constexpr std::string_view kSentence = "The plumber is booked for Friday at ten";
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        kiv::test::SQLiteShellLock shell(home.path() + "/kiv/conversation.db");
        ASSERT_TRUE(shell.hold()) << shell.problem;

        typeIntoMessageField(*message, std::string(kSentence));
        const QRect chat = chatOnX(*message);
        std::string read;
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return readsAll(read, { kSentence, "Noted.", "This chat is not saved yet" }) || program.ended();
        });
        keepXScreen(screen, "chat-kept-before-quit");
        ASSERT_TRUE(readsAll(read, { kSentence, "Noted.", "This chat is not saved yet" })) << read;

        // What the window shows from Ctrl+Q until it is gone, read after.
        runXdotool({ "key", "ctrl+q" });
        std::vector<QImage> shown;
        waitFor([&] {
            shown.push_back(grabXScreen().copy(chat));
            return program.ended();
        }, std::chrono::seconds(120));
        ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
        auto quitNotice = std::find_if(shown.begin(), shown.end(), [&](const QImage& shot) {
            read = readText(shot, shot.rect());
            return readsAll(read, { "Kiv is quitting with 2 chat turns not saved yet", "saved into the chat history at the next start" });
        });
        EXPECT_NE(quitNotice, shown.end()) << "the window never said the turns wait; it last read: " << read;
        if (quitNotice != shown.end())
            keepXScreen(*quitNotice, "quit-says-turns-wait");
        EXPECT_TRUE(program.heard("Kiv is quitting with 2 chat turns not saved yet")) << program.said();
        auto run = program.finish();
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
        ASSERT_TRUE(shell.release());
    }
    EXPECT_EQ(askConversations(home, "SELECT count(*) FROM turns;"), "0\n") << "held to the end, nothing could be written";

    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    const auto stored = std::string(kSentence) + "|user\nNoted.|assistant\n";
    const auto inItsConversation = "SELECT t.content || '|' || t.role FROM turns t JOIN conversations c ON c.id = t.conversation_id "
                                   "WHERE c.title = '" + std::string(kSentence) + "' ORDER BY t.created_at, t.role DESC;";
    waitFor([&] { return askConversations(home, inItsConversation) == stored; }, std::chrono::seconds(120));
    EXPECT_EQ(askConversations(home, inItsConversation), stored);
    EXPECT_EQ(askConversations(home, "SELECT count(*) FROM turns;"), "2\n") << "each turn once";
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/kiv/conversation-kept.json"));

    // The transcript restored from the last run, opened from the bar's
    // handle, shows the chat, stored now, without the notice.
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the relaunch; the program said:\n" << again.said();
    const bool opened = openTranscriptOnX(*message);
    if (!opened)
        keepXScreen(grabXScreen(), "transcript-no-handle");
    ASSERT_TRUE(opened) << "no drawer handle at the top of the bar";
    const QRect chat = chatOnX(*message);
    std::string read;
    auto storedAndSaid = [&] { return readsAll(read, { kSentence, "Noted." }) && !readsAll(read, { "not saved yet" }); };
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return storedAndSaid() || again.ended();
    });
    keepXScreen(screen, "kept-chat-stored-after-restart");
    EXPECT_TRUE(storedAndSaid()) << read;

    ASSERT_NO_FATAL_FAILURE(findInChats(again, "plumber", kSentence, "chats-search-finds-chat-kept-through-quit"));
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));
}

// The turns still wait when Kiv starts again over the held file, its
// transcript closed: Ctrl+Q says so over the window before it goes.
TEST(CutReplyProgramTest, AQuitWithTurnsWaitingSaysSoInTheWindowWithTheTranscriptClosed)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    constexpr std::string_view kSentence = "The boiler service is due in March";
    // Held from the first run's turn to the end of the second run.
    std::optional<kiv::test::SQLiteShellLock> shell;
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        shell.emplace(home.path() + "/kiv/conversation.db");
        ASSERT_TRUE(shell->hold()) << shell->problem;
        typeIntoMessageField(*message, std::string(kSentence));
        const QRect chat = chatOnX(*message);
        std::string read;
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return readsAll(read, { kSentence, "Noted.", "This chat is not saved yet" }) || program.ended();
        });
        ASSERT_TRUE(readsAll(read, { kSentence, "Noted.", "This chat is not saved yet" })) << read;
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
    }
    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the relaunch; the program said:\n" << again.said();
    const QRect chat = chatOnX(*message);
    EXPECT_FALSE(readsAll(readText(screen, chat.intersected(screen.rect())), { kSentence })) << "the transcript is open";
    // Into the window, as a person reaches for it, and Ctrl+Q.
    runXdotool({ "mousemove", "--sync", std::to_string(message->field.center().x()), std::to_string(message->field.center().y()), "click", "1" });
    runXdotool({ "key", "ctrl+q" });
    std::vector<QImage> shown;
    waitFor([&] {
        shown.push_back(grabXScreen().copy(message->window));
        return again.ended();
    }, std::chrono::seconds(120));
    ASSERT_TRUE(again.ended()) << "Ctrl+Q did not quit; the program said:\n" << again.said();
    std::string read;
    auto quitNotice = std::find_if(shown.begin(), shown.end(), [&](const QImage& shot) {
        read = readText(shot, shot.rect());
        return readsAll(read, { "Kiv is quitting with 2 chat turns not saved yet", "saved into the chat history at the next start" });
    });
    EXPECT_NE(quitNotice, shown.end()) << "the window never said the turns wait; it last read: " << read;
    if (quitNotice != shown.end())
        keepXScreen(*quitNotice, "quit-says-turns-wait-transcript-closed");
    EXPECT_FALSE(readsAll(read, { kSentence })) << "the transcript opened at the quit: " << read;
    auto run = again.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << again.said();
    ASSERT_TRUE(shell->release());
}

} // namespace
} // namespace kiv::desktop::test::cutreply
