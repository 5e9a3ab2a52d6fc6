// The Kiv executable as a person starts it, with the chat history's file
// held by the sqlite3 shell as an SQLite browser holds it: a turn that
// neither the chat history nor the kept-turns file can take is said in the
// window, and the quit asks whether to stay and says in the log that it is
// lost; a turn kept while the file was held, whose chat another program
// deleted before the next start, comes back in a chat named "Recovered chat"
// that Chats lists. The window is read off the X screen by tesseract.

#include "ProgramOnX.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace kiv::desktop::test::keptturns {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

struct StandInOllama {
    StandInOllama()
    {
        server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
        server.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) { return kiv::test::ollama::wholeStream(kModel, { "Noted", "." }); });
    }
    kiv::test::TestHttpServer server;
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
};

enum class Access { readOnly, write };

std::string askSQLite(const std::string& database, const std::string& sql, Access access = Access::readOnly)
{
    process::SpawnOptions options;
    options.program = std::string(kiv::test::SQLiteShellLock::shell);
    options.arguments = { "-cmd", ".timeout 30000", database, sql };
    if (access == Access::readOnly)
        options.arguments.insert(options.arguments.begin(), "-readonly");
    auto run = process::run(options, { .timeout = std::chrono::seconds(60) });
    if (!run)
        return "sqlite3 did not run: " + run.error().message;
    return run->standardOutput + run->standardError;
}

bool markImmutable(const std::string& path, bool marked)
{
    process::SpawnOptions options;
    options.program = "/usr/bin/chattr";
    options.arguments = { marked ? "+i" : "-i", path };
    auto ran = process::run(options, { .timeout = std::chrono::seconds(60) });
    return ran && ran->status.success();
}

void quitWithCtrlQ(ProgramOnX& program)
{
    runXdotool({ "key", "ctrl+q" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
}

// Where `word` shows in `area`, read as drawn and then inverted: a button's
// label can be light on its own fill in a light window.
std::optional<QRect> wordEitherWay(const QImage& shot, const QRect& area, std::string_view word)
{
    auto part = readableArea(shot, area);
    for (int pass = 0; pass < 2; ++pass, part.invertPixels())
        for (const auto& read : wordsRead(part, area.topLeft()))
            if (lettersOf(read.text) == lettersOf(word))
                return read.box;
    return std::nullopt;
}

bool readsAll(const std::string& read, const std::vector<std::string>& parts)
{
    return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return lettersOf(read).contains(lettersOf(part)); });
}

// Types `sentence` and reads the window above the message field until it
// shows every one of `shown`.
std::string sendAndRead(ProgramOnX& program, const MessageField& message, std::string_view sentence, const std::vector<std::string>& shown)
{
    typeIntoMessageField(message, std::string(sentence));
    const QRect above(message.window.topLeft(), QPoint(message.window.right(), message.field.top() - 1));
    std::string read;
    grabUntil([&](const QImage& shot) {
        read = readText(shot, above.intersected(shot.rect()));
        return readsAll(read, shown) || program.ended();
    });
    return read;
}

TEST(KeptTurnsProgramTest, ATurnNeitherFileCanTakeIsSaidInTheWindowAndTheQuitSaysInTheLogThatItIsLost)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    const auto data = home.path() + "/kiv";
    ProgramOnX program(home);
    ASSERT_TRUE(program.shown()) << program.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();

    // Another program holds the chat history, and the data folder takes no
    // new file (marked immutable, as a full disk takes none), so the kept-turns
    // file cannot be made either.
    kiv::test::SQLiteShellLock shell(data + "/conversation.db");
    ASSERT_TRUE(shell.hold()) << shell.problem;
    ASSERT_FALSE(std::filesystem::exists(data + "/conversation-kept.json"));
    ASSERT_TRUE(markImmutable(data, true)) << "chattr +i needs a file system that keeps the flag";
    struct Unmark {
        std::string folder;
        ~Unmark() { (void)markImmutable(folder, false); }
    } unmark { data };

    constexpr std::string_view kSentence = "The spare bulbs are in the blue box";
    const std::vector<std::string> said { std::string(kSentence), "Noted.", "This chat is not saved: another program holds" };
    const auto read = sendAndRead(program, *message, kSentence, said);
    keepXScreen(grabXScreen(), "turn-neither-stored-nor-kept");
    EXPECT_TRUE(readsAll(read, said)) << read;

    // Ctrl+Q says the turn would be lost and waits for the person: Stay
    // keeps the window and the chat's notice, and the quit asked again ends
    // with Quit Anyway.
    const auto quitButton = [&](std::string_view word) {
        runXdotool({ "key", "ctrl+q" });
        std::optional<QRect> button;
        grabUntil([&](const QImage& shot) {
            const auto window = drawnArea(shot);
            return program.ended() || (button = wordEitherWay(shot, QRect(window.topLeft(), QSize(window.width(), window.height() / 2)), word));
        });
        return button;
    };
    const auto stay = quitButton("Stay");
    keepXScreen(grabXScreen(), "quit-asks-to-stay-with-lost-turns");
    ASSERT_TRUE(stay) << "no Stay after Ctrl+Q; the program said:\n" << program.said();
    runXdotool({ "mousemove", "--sync", std::to_string(stay->center().x()), std::to_string(stay->center().y()), "click", "1" });
    ASSERT_TRUE(waitFor([&] { return program.heard("Kiv stays open") || program.ended(); }, std::chrono::seconds(120))) << program.said();
    ASSERT_FALSE(program.ended()) << program.said();
    const QRect above(message->window.topLeft(), QPoint(message->window.right(), message->field.top() - 1));
    std::string again;
    grabUntil([&](const QImage& shot) {
        again = readText(shot, above.intersected(shot.rect()));
        return readsAll(again, { "This chat is not saved: another program holds" }) || program.ended();
    });
    EXPECT_TRUE(readsAll(again, { "This chat is not saved: another program holds" })) << again;
    EXPECT_FALSE(lettersOf(again).contains(lettersOf("They are lost when the window closes"))) << again;
    EXPECT_FALSE(program.ended()) << program.said();

    const auto quitAnyway = quitButton("Anyway");
    ASSERT_TRUE(quitAnyway) << "no Quit Anyway after the second Ctrl+Q; the program said:\n" << program.said();
    runXdotool({ "mousemove", "--sync", std::to_string(quitAnyway->center().x()), std::to_string(quitAnyway->center().y()), "click", "1" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Quit Anyway did not quit; the program said:\n" << program.said();
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
    EXPECT_TRUE(program.heard("chat turns that could not be saved: neither the chat history nor the kept-turns file could take them")) << program.said();
    EXPECT_TRUE(program.heard("They are lost when the window closes.")) << program.said();
    EXPECT_TRUE(shell.release());
}

TEST(KeptTurnsProgramTest, AKeptTurnWhoseChatWasDeletedComesBackInARecoveredChatThatChatsLists)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    const auto data = home.path() + "/kiv";
    constexpr std::string_view kStored = "My passport is in the top drawer of the desk";
    constexpr std::string_view kKept = "The spare bulbs are in the blue box";
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        auto read = sendAndRead(program, *message, kStored, { std::string(kStored), "Noted." });
        ASSERT_TRUE(readsAll(read, { std::string(kStored), "Noted." })) << read;

        // The next turn of the same chat waits in the kept-turns file while
        // the sqlite3 shell holds the chat history, through the quit.
        kiv::test::SQLiteShellLock shell(data + "/conversation.db");
        ASSERT_TRUE(shell.hold()) << shell.problem;
        read = sendAndRead(program, *message, kKept, { std::string(kKept), "This chat is not saved yet:" });
        EXPECT_TRUE(readsAll(read, { std::string(kKept), "This chat is not saved yet:" })) << read;
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
        EXPECT_TRUE(program.heard("chat turns not saved yet: they are kept in")) << program.said();
        ASSERT_TRUE(shell.release());
    }
    // Another program deletes the chat before Kiv starts again, as a phone's
    // sync or an SQLite browser may.
    const auto history = data + "/conversation.db";
    ASSERT_EQ(askSQLite(history, "DELETE FROM turns; DELETE FROM conversations; SELECT count(*) FROM conversations;", Access::write), "0\n");

    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the restart; the program said:\n" << again.said();
    EXPECT_EQ(askSQLite(history, "SELECT c.title FROM conversations c JOIN turns t ON t.conversation_id = c.id WHERE t.content = '" + std::string(kKept) + "';"),
        "Recovered chat\n");

    std::string read;
    const auto chats = barButtonOnX(*message, "Chats", read);
    ASSERT_TRUE(chats) << "no button of the bar has the tooltip \"Chats\"; the tooltips read: " << read;
    runXdotool({ "mousemove", "--sync", std::to_string(chats->center().x()), std::to_string(chats->center().y()), "click", "1" });
    const QRect above(message->window.topLeft(), QPoint(message->window.right(), message->field.top() - 1));
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, above.intersected(shot.rect()));
        return readsAll(read, { "Recovered chat" }) || again.ended();
    });
    keepXScreen(screen, "chats-lists-recovered-chat");
    EXPECT_TRUE(readsAll(read, { "Recovered chat" })) << read;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));
}

// conversation.db holding the window's chats, damaged past its first page
// with no read since the start: the turn typed next opens the window's own
// store, which meets the damage while the brain's store holds the file. The
// file stays where it is, health names it with its cause and fix, the turn
// shows "not saved yet", and the next start sets the file aside and stores
// the kept turn.
TEST(KeptTurnsProgramTest, ConversationDbDamagedWithNoReadSinceTheStartStaysWhileKivRunsAndTheTurnIsStoredAtTheNextStart)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    const auto data = home.path() + "/kiv";
    const auto history = data + "/conversation.db";
    constexpr std::string_view kToken = "kept-turns-secret";
    const std::vector<std::string_view> earlier { "My passport is in the top drawer of the desk", "The spare key hangs behind the door" };
    constexpr std::string_view kKept = "The spare bulbs are in the blue box";
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        for (auto sentence : earlier) {
            auto read = sendAndRead(program, *message, sentence, { std::string(sentence), "Noted." });
            ASSERT_TRUE(readsAll(read, { std::string(sentence), "Noted." })) << read;
        }
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
    }
    ASSERT_EQ(askSQLite(history, "SELECT count(*) FROM turns;"), "4\n");
    const auto port = freePort();
    ProgramOnX again(home, { { "KIV_PORT", std::to_string(port) }, { "KIV_GATEWAY_TOKEN", std::string(kToken) } });
    ASSERT_TRUE(again.shown()) << again.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the restart; the program said:\n" << again.said();
    ASSERT_GT(kiv::test::damagePagesAfterTheFirst(history), 3u);
    struct stat before {};
    ASSERT_EQ(::stat(history.c_str(), &before), 0);

    auto read = sendAndRead(again, *message, kKept, { std::string(kKept), "This chat is not saved yet" });
    keepXScreen(grabXScreen(), "turn-kept-over-damaged-conversation-file");
    EXPECT_TRUE(readsAll(read, { std::string(kKept), "This chat is not saved yet" })) << read;
    struct stat after {};
    ASSERT_EQ(::stat(history.c_str(), &after), 0) << "conversation.db is gone from its place while Kiv runs";
    EXPECT_EQ(after.st_ino, before.st_ino) << "conversation.db was replaced while Kiv runs";
    EXPECT_FALSE(std::filesystem::exists(data + "/recovered")) << "conversation.db was set aside while Kiv runs";
    const auto health = kiv::test::roundTrip(port, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\nConnection: close\r\n\r\n");
    nlohmann::json named;
    for (const auto& entry : nlohmann::json::parse(kiv::test::bodyOf(health), nullptr, false).value("stores", nlohmann::json::array()))
        if (entry.value("file", "").ends_with("conversation.db"))
            named = entry;
    ASSERT_FALSE(named.is_null()) << health;
    EXPECT_FALSE(named.value("cause", "").empty()) << named;
    EXPECT_NE(named.value("fix", "").find("backups/conversation"), std::string::npos) << named;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));

    ProgramOnX third(home);
    ASSERT_TRUE(third.shown()) << third.said();
    EXPECT_TRUE(std::filesystem::exists(data + "/recovered")) << "the damaged file was not set aside at the next start";
    EXPECT_EQ(askSQLite(history, "SELECT count(*) FROM turns WHERE content = '" + std::string(kKept) + "';"), "1\n");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(third));
}

} // namespace
} // namespace kiv::desktop::test::keptturns
