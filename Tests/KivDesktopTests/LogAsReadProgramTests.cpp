// The Kiv executable as a person starts it on a fresh home, at the log's
// default level, its local model server a stand-in speaking Ollama's API
// (without the embedding model, as a newcomer's is): left alone for three
// minutes, through the memory's first background passes, then one sentence
// typed into the message field with the X keyboard, its reply read off the X
// screen, then Ctrl+Q. The whole output is held to what a person reading it
// needs: at most twenty lines, two of the turn's own, one for the quit with
// its true time and limit, no debug line, nothing the desktop asks its own
// gateway, one prefix to a line, and this platform's words, in the debug
// trace too.

#include "ProgramOnX.h"

#include "KivTestSupport/LogLineKinds.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kLogTurnModel = "gemma4:26b";
constexpr std::size_t kTurnLines = 1;
constexpr std::size_t kStartLineBudget = 15;
constexpr std::size_t kMostLines = 20;
// Past the first tide and distillation passes, which wait two minutes.
constexpr std::chrono::minutes kLeftAlone { 3 };

// Whether `word` stands in `text` as a word of its own: "nil", not "vanilla".
bool holdsWord(std::string_view text, std::string_view word)
{
    const auto wordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !wordCharacter(text[at - 1]) || !wordCharacter(word.front());
        const auto end = at + word.size();
        const bool endsWord = end == text.size() || !wordCharacter(text[end]) || !wordCharacter(word.back());
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// Words of another platform, or of its programming language, that a reader
// of this program's log, or of its debug trace, should never meet.
const std::vector<std::string_view>& foreignWords()
{
    static const std::vector<std::string_view> words { "Bonjour", "macOS", "AppKit", "NSApplication", "launchd", "Self.shared", "this Mac", "nil",
        "distantPast", "apple:", "menu bar", "RegisterEventHotKey", "backgrounded" };
    return words;
}

std::vector<std::string> outputLinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A line any reader could take for another platform's, or for the
// program's own chatter.
std::vector<std::string> logFaultsOf(const std::vector<std::string>& lines)
{
    static const std::regex secondPrefix(R"(\] .*\[[A-Za-z]+[./](INFO|WARN|ERROR|DEBUG|info|warn|error|debug)\])");
    std::vector<std::string> faults;
    for (const auto& line : lines) {
        if (line.find("DEBUG") != std::string::npos)
            faults.push_back("a debug line: " + line);
        for (const auto word : foreignWords())
            if (holdsWord(line, word))
                faults.push_back("another platform's word: " + line);
        if (std::regex_search(line, secondPrefix))
            faults.push_back("a second prefix in the line: " + line);
        if (line.find("no LLM backend available") != std::string::npos)
            faults.push_back("untrue while the model server answers: " + line);
        if (line.find("it is not open") != std::string::npos)
            faults.push_back("a request reached a store before the start opened it: " + line);
        if (line.find("(timeout: ") != std::string::npos && line.find("(timeout: 10s)") == std::string::npos)
            faults.push_back("the shutdown line names another limit than quitting keeps: " + line);
        for (const auto own : { "GET /v1/agents", "GET /v1/tools", "PUT /v1/agents/", "GET /v1/zuz/timeline" })
            if (line.find(own) != std::string::npos)
                faults.push_back("the desktop's own request to its gateway: " + line);
    }
    return faults;
}

// The Logs window, opened with its shortcut once the window shows, holds the
// lines the start wrote before its list began: the start's first warning
// reads on the X screen.
TEST(LogAsReadProgramTest, TheLogsWindowHoldsTheStartsFirstWarning)
{
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kLogTurnModel) }));
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    ProgramOnX program(home, { { "KIV_WEB_SANDBOX", "off" } });
    ASSERT_TRUE(program.shown()) << program.said();
    const auto said = program.said();
    const auto warning = said.find("[Brain.WARN] ");
    ASSERT_NE(warning, std::string::npos) << "the start wrote no warning:\n" << said;
    const auto firstWarning = said.substr(warning, said.find('\n', warning) - warning);
    constexpr std::string_view kSandboxWarning = "Web pages run without Chromium's sandbox (KIV_WEB_SANDBOX=off).";
    ASSERT_TRUE(firstWarning.ends_with(kSandboxWarning)) << firstWarning;

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    // Into the window, as a person reaches for it, and the shortcut. The
    // window takes its shortcuts a little after its first frame, and a busy
    // machine gives it the keyboard a moment after the click: the keys are
    // pressed again while no Logs window shows.
    runXdotool({ "mousemove", "--sync", std::to_string(message->field.center().x()), std::to_string(message->field.center().y()), "click", "1" });
    // The Logs window opens over the window, above its bar.
    const QRect above(message->window.topLeft(), QPoint(message->window.right(), message->field.top() - 1));
    std::string read;
    // The warning's tag and first words, on one line of the list.
    const auto holdsWarning = [&] { return lettersOf(read).contains(lettersOf("[WebSandbox] Web pages run without")); };
    for (int attempt = 0; attempt < 4 && !holdsWarning() && !program.ended(); ++attempt) {
        runXdotool({ "key", "ctrl+shift+l" });
        waitFor([&] {
            screen = grabXScreen();
            read = readText(screen, above.intersected(screen.rect()));
            return holdsWarning() || program.ended();
        }, std::chrono::seconds(30));
    }
    keepXScreen(screen, "logs-hold-the-starts-first-warning");
    EXPECT_TRUE(holdsWarning()) << read;
}

TEST(LogAsReadProgramTest, AStartThreeMinutesAloneATurnAndCtrlQWriteOnlyWhatAPersonNeeds)
{
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kLogTurnModel) }));
    ollama.reply("POST", "/api/chat", kiv::test::ollama::wholeStream(kLogTurnModel, { "Madrid is ", "the capital of Spain." }));
    ollama.reply("POST", "/api/embed", kiv::test::ollama::errorReply(404, "model \"nomic-embed-text\" not found, try pulling it first"));
    ollama.reply("POST", "/api/generate",
        { 200, { { "Content-Type", "application/json" } },
            nlohmann::json { { "model", kLogTurnModel }, { "response", "NONE" }, { "done", true }, { "done_reason", "stop" } }.dump() });
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    kiv::test::TempDir home;
    kiv::test::TempDir traceFolder;
    const auto tracePath = traceFolder.path() + "/kiv-debug.log";
    std::ofstream(tracePath).flush();
    const auto started = std::chrono::steady_clock::now();
    // The sanitized build's leak check scans the whole heap after the
    // process's last step, which is no part of the quit a person waits for
    // (a release build has none): it is left out of this one run, whose quit
    // is timed. Every other program test keeps it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string withoutLeakCheck = std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0";
    ProgramOnX program(home, { { "KIV_LOG_VERBOSE", "" }, { "KIV_DEBUG_TRACE_FILE", tracePath }, { "ASAN_OPTIONS", withoutLeakCheck } });
    ASSERT_TRUE(program.shown()) << program.said();
    std::this_thread::sleep_until(started + kLeftAlone);

    QImage screen;
    auto message = messageFieldOnX(screen);
    if (!message)
        keepXScreen(screen, "log-as-read-no-message-field");
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "What is the capital of Spain?");

    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("the capital of Spain.")) || program.ended();
    });
    keepXScreen(screen, "log-as-read-turn");
    ASSERT_TRUE(lettersOf(read).contains(lettersOf("Madrid is the capital of Spain."))) << read;
    // The turn's last line is written as its stream ends.
    ASSERT_TRUE(waitFor([&] { return program.heard("[ChatStream] turn ") || program.ended(); }, std::chrono::seconds(300)));

    constexpr std::string_view quitLine = "[Shutdown] Graceful shutdown complete in ";
    const auto pressed = std::chrono::steady_clock::now();
    runXdotool({ "key", "ctrl+q" });
    // The line is written at the process's last step; what the process does
    // after it (the runtime's exit, the kernel freeing a sanitized heap) is
    // no part of the quit the line tells, and on a busy machine it is the
    // longest part of the wait for the end.
    waitFor([&] { return program.heard(quitLine) || program.ended(); }, std::chrono::seconds(300));
    const auto tookMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
    waitFor([&] { return program.ended(); }, std::chrono::seconds(300));
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();

    const auto all = outputLinesOf(program.said());
    const auto turnStart = std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find("[ChatStream") != std::string::npos; });
    const auto turnEnd = std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find("[ChatStream] turn ") != std::string::npos; });
    ASSERT_NE(turnEnd, all.end()) << joinedLines(all);
    // The turn's own lines; the memory's background work may write between them.
    const auto ownLines = std::count_if(turnStart, turnEnd + 1, [](const std::string& line) { return line.find("[ChatStream") != std::string::npos; });
    EXPECT_EQ(static_cast<std::size_t>(ownLines), kTurnLines) << joinedLines({ turnStart, turnEnd + 1 });
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const std::string& line) { return line.find("(timeout: 10s)") != std::string::npos; }), all.end())
        << "the quit names its limit";
    const auto faults = logFaultsOf(all);
    EXPECT_TRUE(faults.empty()) << joinedLines(faults) << "\nthe whole output:\n" << joinedLines(all);
    EXPECT_LE(all.size(), kMostLines) << joinedLines(all);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.find("[Shutdown]") != std::string::npos; }), 1)
        << "a quit is one line\n" << joinedLines(all);
    // The quit's line tells the time the quit took, from the key to the
    // process's last step: never more than this test saw from pressing the
    // key to reading the line, and short of it only by the key's way to the
    // program and the line's way back.
    const auto said = std::find_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(quitLine) != std::string::npos; });
    ASSERT_NE(said, all.end()) << joinedLines(all);
    const auto saidMilliseconds = std::atol(said->c_str() + said->find(quitLine) + quitLine.size());
    EXPECT_LE(saidMilliseconds, tookMilliseconds) << *said << " read " << tookMilliseconds << " ms after Ctrl+Q";
    EXPECT_LE(tookMilliseconds - saidMilliseconds, 300) << *said << " read " << tookMilliseconds << " ms after Ctrl+Q";
    std::ifstream traceFile(tracePath);
    std::vector<std::string> traceFaults;
    for (std::string line; std::getline(traceFile, line);)
        for (const auto word : foreignWords())
            if (holdsWord(line, word))
                traceFaults.push_back(line);
    EXPECT_TRUE(traceFaults.empty()) << "another platform's words in the debug trace:\n" << joinedLines(traceFaults);
    // Before the first turn, at most the budget, each of a kind a person needs;
    // after it, the turn's, the stop's and a start's late ones.
    const std::vector<std::string> beforeTurn(all.begin(), turnStart);
    EXPECT_LE(beforeTurn.size(), kStartLineBudget) << joinedLines(beforeTurn);
    EXPECT_EQ(joinedLines(kiv::test::linesOfNoKind(beforeTurn, kiv::test::startLineKinds())), "") << "lines no person needs at the start";
    auto everyKind = kiv::test::startLineKinds();
    everyKind.insert(everyKind.end(), kiv::test::turnAndStopLineKinds().begin(), kiv::test::turnAndStopLineKinds().end());
    EXPECT_EQ(joinedLines(kiv::test::linesOfNoKind({ turnStart, all.end() }, everyKind)), "") << "lines no person needs after the start";
}

} // namespace
} // namespace kiv::desktop::test
