// "Kiv" run without a window, read by the clients people point at it: Python's
// requests, as its documentation streams an answer, gets each event of a chat
// turn as the program writes it, not in bursts or at the end.

#include "KivProgram.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace kiv {
namespace {

constexpr std::string_view chatModel = "llama3.2:3b";
constexpr std::uint16_t ollamaPort = 11434;
constexpr std::string_view sentence = "Tell me, slowly, how green tea is made.";
constexpr int replyParts = 30;
constexpr auto partPause = std::chrono::milliseconds(200);
// Guards the reader's run against a hang only: the paced reply takes six seconds.
constexpr auto readerHangGuard = std::chrono::minutes(2);

// Not "Step 1.": a reply that opens like a plan is taken for leaked
// thinking and held back.
std::string part(int number)
{
    return "Leaf " + std::to_string(number) + " is rolled. ";
}

std::string wholeReply()
{
    std::string text;
    for (int number = 1; number <= replyParts; ++number)
        text += part(number);
    return text;
}

// The local model writing its answer to `sentence` in parts 0.2 s apart, the
// last part only once `last` opens; any other chat is answered at once.
class PacedModel {
public:
    void holdLastPartBehind(std::shared_ptr<test::ChunkGate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_last = std::move(gate);
    }

    test::ScriptedReply answer(const test::ReceivedRequest& request)
    {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const bool asked = request.body.contains(sentence);
        if (!body.is_object() || !body.value("stream", false)) {
            nlohmann::json whole = nlohmann::json::parse(test::ollama::chatFrame(chatModel, asked ? wholeReply() : "Noted.", true));
            return { 200, { { "Content-Type", "application/json" } }, whole.dump() };
        }
        if (!asked)
            return test::ollama::wholeStream(chatModel, { "Noted." });
        test::ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
        for (int number = 1; number <= replyParts; ++number)
            reply.chunks.push_back({ .pauseBefore = partPause, .bytes = test::ollama::chatFrame(chatModel, part(number), false) });
        reply.chunks.push_back({ .bytes = test::ollama::chatFrame(chatModel, "", true) });
        std::lock_guard lock(m_mutex);
        reply.chunks[replyParts - 1].gate = m_last;
        return reply;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<test::ChunkGate> m_last;
};

// What the reader printed, the first event it was handed releasing the
// model's last part.
struct ReaderRun {
    std::vector<std::string> lines;
    std::string problem;
};

ReaderRun readChat(int port, std::string_view how, const std::shared_ptr<test::ChunkGate>& last)
{
    process::SpawnOptions spawn;
    spawn.program = KIV_DEBIAN_PYTHON;
    spawn.arguments = { KIV_CHAT_STREAM_READER, "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/stream", std::string(chatModel),
        std::string(how) };
    ReaderRun run;
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        run.problem = child.error().message;
        return run;
    }
    process::RunOptions options;
    options.timeout = readerHangGuard;
    options.onOutputLine = [&](std::string_view line) {
        run.lines.emplace_back(line);
        last->open();
    };
    auto result = child->collect(options);
    if (!result)
        run.problem = result.error().message;
    else if (result->timedOut)
        run.problem = "the reader waited on: no event reached it while the model held its last part back";
    else if (!result->status.success())
        run.problem = result->standardError;
    return run;
}

TEST(StreamClientProgramTest, PythonRequestsHandsOverTheTurnsFirstEventsBeforeTheModelWritesItsLastPart)
{
    PacedModel model;
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(chatModel) }));
    ollama.handle("POST", "/api/chat", [&model](const test::ReceivedRequest& request) { return model.answer(request); });
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    RunningProgram program({ { "KIV_HEADLESS", "1" } }, { "Brain online" }, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();


    // iter_lines() reads 512 bytes at a time, iter_content(None) whatever
    // comes: over a body without framing both waited for more, or the end.
    for (const auto* how : { "iter_lines", "iter_content" }) {
        auto last = std::make_shared<test::ChunkGate>();
        model.holdLastPartBehind(last);
        const auto run = readChat(port, how, last);
        EXPECT_EQ(run.problem, "") << how;
        std::string reply;
        for (const auto& line : run.lines)
            if (line.starts_with("token "))
                reply += nlohmann::json::parse(line.substr(6)).get<std::string>();
        ASSERT_GE(run.lines.size(), 3u) << how;
        EXPECT_EQ(run.lines.front(), "event routing") << how;
        EXPECT_EQ(reply, wholeReply()) << how << ": " << nlohmann::json(run.lines).dump();
        EXPECT_EQ(run.lines.back(), "done") << how;
    }
    program.stop();
}

} // namespace
} // namespace kiv
