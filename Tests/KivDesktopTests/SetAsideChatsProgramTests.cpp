// The Kiv executable as a person starts it, over a conversation.db that has
// turned into random bytes (a failing disk, a bad copy) on a day whose backup
// holds the person's chats: the start sets the file aside and makes a fresh
// one, the backup that holds the chats is still in backups/ afterwards, and
// Chats, opened from its slot in the bar, says where the file went and which
// backup its chats come back from. The window is read off the X screen by
// tesseract.

#include "ProgramOnX.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kiv::desktop::test::setaside {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

// The order of the members matters: server is built first because modelServer takes its port, and
// the relay then makes it reachable on 11434.
struct StandInOllama {
    StandInOllama()
    {
        server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
        server.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) { return kiv::test::ollama::wholeStream(kModel, { "Noted", "." }); });
    }
    kiv::test::TestHttpServer server;
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
};

// Failures come back as text, not as an error: a shell that did not start gives a sentence and
// standard error is appended, so a caller comparing with an exact result sees a mismatch. The
// shell waits up to 30 seconds for a lock, within the 60 given to the whole run.
std::string askSQLite(const std::string& database, const std::string& sql)
{
    process::SpawnOptions options;
    options.program = std::string(kiv::test::SQLiteShellLock::shell);
    options.arguments = { "-readonly", "-cmd", ".timeout 30000", database, sql };
    auto run = process::run(options, { .timeout = std::chrono::seconds(60) });
    if (!run)
        return "sqlite3 did not run: " + run.error().message;
    return run->standardOutput + run->standardError;
}

// The copies in the conversation backup folder that hold `sentence`.
std::vector<std::string> backupsHolding(const std::string& folder, std::string_view sentence)
{
    std::vector<std::string> holding;
    std::error_code missing;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception, and the caller's size check reports it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        const auto name = entry.path().filename().string();
        // Read as it lies, so nothing is made beside it in the folder.
        if (name.ends_with(".sqlite") && askSQLite("file:" + entry.path().string() + "?immutable=1", "SELECT count(*) FROM turns WHERE content = '" + std::string(sentence) + "';") == "1\n")
            holding.push_back(name);
    }
    return holding;
}

// A failed assertion returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop as well. An exit status other than 0 also fails.
void quitWithCtrlQ(ProgramOnX& program)
{
    runXdotool({ "key", "ctrl+q" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
}

bool readsAll(const std::string& read, const std::vector<std::string> parts)
{
    // Both sides pass through the same lettersOf, so whatever it drops cannot make them differ.
    return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return lettersOf(read).contains(lettersOf(part)); });
}

TEST(SetAsideChatsProgramTest, AConversationFileOfRandomBytesKeepsTheBackupOfItsChatsAndChatsSaysWhereBoth)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    const auto data = home.path() + "/kiv";
    const auto backups = data + "/backups/conversation";
    constexpr std::string_view kSentence = "My passport is in the top drawer of the desk";
    {
        ProgramOnX program(home);
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        auto message = messageFieldOnX(screen);
        ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
        typeIntoMessageField(*message, std::string(kSentence));
        const QRect chat = chatOnX(*message);
        std::string read;
        // A program that ends early also ends the wait, so a crash shows at once and does not use
        // up the whole time.
        screen = grabUntil([&](const QImage& shot) {
            read = readText(shot, chat.intersected(shot.rect()));
            return readsAll(read, { std::string(kSentence), "Noted." }) || program.ended();
        });
        ASSERT_TRUE(readsAll(read, { std::string(kSentence), "Noted." })) << read;
        ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(program));
    }
    // The day's backup holds the chat.
    const auto holding = backupsHolding(backups, kSentence);
    // Exactly one copy may hold the sentence, since its name is looked for again after the second
    // start and in the text Chats shows.
    ASSERT_EQ(holding.size(), 1u) << "no backup in " << backups << " holds the chat";
    const auto backup = holding.front();

    // SQLite reads a leftover log together with its database, so both side files go and the noise
    // is all the next start finds.
    for (const char* stale : { "/conversation.db-wal", "/conversation.db-shm" })
        std::filesystem::remove(data + stale);
    {
        // The fixed seed gives the same 65536 bytes on every run, so a failure can be repeated.
        std::mt19937 bytes(304);
        std::ofstream file(data + "/conversation.db", std::ios::binary | std::ios::trunc);
        for (int at = 0; at < 64 * 1024; ++at)
            file.put(static_cast<char>(bytes() & 0xff));
    }

    ProgramOnX again(home);
    ASSERT_TRUE(again.shown()) << again.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen after the restart; the program said:\n" << again.said();
    EXPECT_TRUE(std::filesystem::exists(backups + "/" + backup)) << backup << " is gone from " << backups;
    EXPECT_EQ(backupsHolding(backups, kSentence), holding);

    std::string read;
    const auto chats = barButtonOnX(*message, "Chats", read);
    if (!chats)
        keepXScreen(grabXScreen(), "set-aside-no-chats-button");
    ASSERT_TRUE(chats) << "no button of the bar has the tooltip \"Chats\"; the tooltips read: " << read;
    runXdotool({ "mousemove", "--sync", std::to_string(chats->center().x()), std::to_string(chats->center().y()), "click", "1" });
    // Covers the window from its top down to the row just above the message field, so text in the
    // field is not read.
    const QRect above(message->window.topLeft(), QPoint(message->window.right(), message->field.top() - 1));
    // The set-aside file's name is left open after its prefix, while the backup has to be named in
    // full.
    const std::vector<std::string> said { "conversation.db could not be read", "was set aside as recovered/conversation-",
        "Its chats are in the backup backups/conversation/" + backup };
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, above.intersected(shot.rect()));
        return readsAll(read, said) || again.ended();
    });
    keepXScreen(screen, "chats-says-conversation-file-set-aside");
    ASSERT_FALSE(again.ended()) << "the program ended once Chats was clicked; it said:\n" << again.said();
    EXPECT_TRUE(readsAll(read, said)) << read;
    EXPECT_TRUE(again.heard("was set aside as recovered/conversation-")) << again.said();
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(again));
}

} // namespace
} // namespace kiv::desktop::test::setaside
