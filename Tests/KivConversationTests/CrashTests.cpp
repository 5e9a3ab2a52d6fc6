/*
 * Kills a child process while it appends turns, then checks that the turns it had reported are
 * still in the store. The child writes its conversation id and then one turn id per line to a
 * pipe. The parent reads a set number of lines, sends SIGKILL, waits for the child to end, and
 * looks at the files after that.
 */
#include "ConversationTestSupport.h"

#include "KivBase/FileDescriptor.h"
#include "KivTestSupport/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace kiv::conversation::test {
namespace {

constexpr size_t kTurnsBeforeKill = 40;

// Reads whole lines from the child's output until `count` are in.
std::vector<std::string> readLines(int fd, size_t count)
{
    std::vector<std::string> lines;
    std::string pending;
    char buffer[4096];
    while (lines.size() < count) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        // A read can stop in the middle of a line; that tail stays in pending until the next read
        // completes it.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    return lines;
}

TEST(ConversationCrash, SigkillMidAppendKeepsEveryCommittedTurn)
{
    kiv::test::TempDir dir;
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes on its stdout
    // does not inherit the flag, so that one survives.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    base::FileDescriptor readEnd(pipeEnds[0]);
    base::FileDescriptor writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    std::string program = KIV_CONVERSATION_APPENDER;
    std::string folder = dir.path();
    char* argv[] = { program.data(), folder.data(), nullptr };
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    // While the parent still held a write end, read would block instead of reporting end of file
    // if the child quit early.
    writeEnd = base::FileDescriptor();

    auto lines = readLines(readEnd.get(), kTurnsBeforeKill + 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child loops until killed, so a normal exit here means that opening or appending failed
    // in it.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(lines.size(), kTurnsBeforeKill + 1);

    // The raw check comes before the store opens, because opening can set a damaged file aside and
    // start afresh, which would hide the damage.
    auto db = rawConnection(dir.file("conversation.db"));
    ASSERT_TRUE(db);
    EXPECT_EQ(scalarText(*db, "PRAGMA integrity_check;"), "ok");
    db.reset();

    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto conversationId = Uuid::parse(lines[0]);
    ASSERT_TRUE(conversationId);
    auto turns = store->turns(*conversationId).value();
    // The child may commit more turns between the last line read and the signal, hence at least,
    // not exactly.
    ASSERT_GE(turns.size(), kTurnsBeforeKill);
    for (size_t i = 0; i < kTurnsBeforeKill; ++i) {
        // lines[0] is the conversation id, so turn 0 matches lines[1] and turn 39 matches
        // lines[40].
        EXPECT_EQ(turns[i].id.text(), lines[i + 1]);
        EXPECT_EQ(turns[i].agentId, "atlas");
        EXPECT_EQ(turns[i].surface, "desktop");
    }
}

} // namespace
} // namespace kiv::conversation::test
