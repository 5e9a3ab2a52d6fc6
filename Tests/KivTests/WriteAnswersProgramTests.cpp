// "Kiv" answering the tools that keep what they do in its data folder, as an
// outside coding agent calls them over the MCP configuration Kiv hands it:
// over a folder the file system refuses (chattr +i) and over a disk that is
// full, each such call is an error naming the file its own write missed,
// never an acknowledgement; and once the cause is gone, each call is answered
// by its own write again, not by an earlier one's failure.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/AgentEndings.h"
#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kiv::writeanswers {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view everyTurnToTheAgent
    = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true,"kiv.wt.routeToCC":true,"kiv.wt.allowRemoteZuraziru":true})";
constexpr std::string_view agentReady = "[Harness·Worker] Started";
constexpr std::string_view gatewayToken = "write-answers-secret";

// Whether `holds` comes true within `bound`, looked at every 50 ms.
template <typename Holds>
bool waitUntil(Holds holds, std::chrono::seconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// `endsWithTheProgram` marks a stream the program's stop cuts: its end is not checked.
std::string post(const std::string& url, const nlohmann::json& body, const std::vector<std::string>& headers, bool endsWithTheProgram = false)
{
    process::SpawnOptions curl;
    curl.program = "/usr/bin/curl";
    curl.arguments = { "-sS", "-N", "-H", "Content-Type: application/json", "-H", "Accept: application/json, text/event-stream" };
    for (const auto& header : headers)
        curl.arguments.insert(curl.arguments.end(), { "-H", header });
    curl.arguments.insert(curl.arguments.end(), { "--data-binary", body.dump(), url });
    auto result = process::run(curl, { .timeout = programHangGuard });
    if (!endsWithTheProgram) {
        EXPECT_TRUE(result && result->status.success()) << (result ? result->standardError : result.error().message);
    }
    return result ? result->standardOutput : std::string();
}

// The MCP endpoint as the agent's configuration names it.
class AgentsEndpoint {
public:
    explicit AgentsEndpoint(const std::string& configPath)
    {
        nlohmann::json config;
        std::ifstream(configPath) >> config;
        const auto& server = config["mcpServers"]["kiv-forge"];
        m_url = server.value("url", "");
        const auto headers = server.value("headers", nlohmann::json::object());
        for (const auto& [name, value] : headers.items())
            m_headers.push_back(name + ": " + value.get<std::string>());
    }

    nlohmann::json request(const std::string& method, const nlohmann::json& params) const
    {
        const auto answer = post(m_url, { { "jsonrpc", "2.0" }, { "id", 7 }, { "method", method }, { "params", params } }, m_headers);
        auto parsed = nlohmann::json::parse(answer, nullptr, false);
        if (parsed.is_discarded()) {
            auto data = answer.find("data: ");
            parsed = data == std::string::npos ? nlohmann::json() : nlohmann::json::parse(answer.substr(data + 6), nullptr, false);
        }
        return parsed;
    }

    struct Called {
        bool isError { true };
        std::string text;
        nlohmann::json raw;
    };

    Called call(const std::string& tool, const nlohmann::json& arguments) const
    {
        const auto answer = request("tools/call", { { "name", tool }, { "arguments", arguments } });
        if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object())
            return { true, answer.dump(), answer };
        const auto& result = answer["result"];
        Called called { result.value("isError", false), {}, answer };
        for (const auto& part : result.value("content", nlohmann::json::array()))
            called.text += part.value("text", "");
        return called;
    }

    std::set<std::string> toolNames() const
    {
        const auto answer = request("tools/list", nlohmann::json::object());
        std::set<std::string> names;
        if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object())
            return names;
        for (const auto& tool : answer["result"].value("tools", nlohmann::json::array()))
            names.insert(tool.value("name", ""));
        return names;
    }

private:
    std::string m_url;
    std::vector<std::string> m_headers;
};

bool markImmutable(const std::string& path, bool marked)
{
    process::SpawnOptions options;
    options.program = "/usr/bin/chattr";
    options.arguments = { marked ? "+i" : "-i", path };
    auto ran = process::run(options, { .timeout = std::chrono::seconds(60) });
    return ran && ran->status.success();
}

// The task's id in create_task's answer.
std::string taskIDIn(const std::string& answer)
{
    std::smatch found;
    return std::regex_search(answer, found, std::regex("ID: ([0-9A-F-]{36})")) ? found[1].str() : std::string();
}

// A data folder outside the program's home, so a small file system can be
// laid under it before the program starts.
struct KeptData {
    test::TempDir kept;
    std::string data { kept.path() + "/kiv" };
    KeptData() { std::filesystem::create_directories(data); }
};

// How a folder is made to refuse writes while the program runs, and undone.
struct BadState {
    std::string name;
    // Mounts what it needs before the start; false when it cannot here.
    std::function<bool(const std::string& data)> prepare;
    std::function<bool(const std::string& data)> make;
    std::function<void(const std::string& data)> undo;
    // What a refused write's answer says of its cause, beyond its file.
    std::string cause;
};

const std::vector<BadState> badStates {
    { "immutable folders", [](const std::string&) { return true; },
        [](const std::string& data) { return markImmutable(data, true) && markImmutable(data + "/canvas/entries", true); },
        [](const std::string& data) {
            (void)markImmutable(data + "/canvas/entries", false);
            (void)markImmutable(data, false);
        },
        "" },
    { "a full disk", [](const std::string& data) { return ::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=48m") == 0; },
        [](const std::string& data) {
            std::ofstream filler(data + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
            return true;
        },
        [](const std::string& data) { std::filesystem::remove(data + "/filler"); }, "the disk is full" },
};

// The tools whose answer says their work is kept in the data folder, each
// with a call and the file its own write goes to; and the canvas's and the
// task queue's tools that keep nothing.
struct WritingCall {
    std::string tool;
    nlohmann::json arguments;
    std::string file;
};

// Opening a stream shows it; its finish is what keeps it.
const std::set<std::string> keepNothing { "canvas_read", "canvas_stream_svg_start", "canvas_stream_svg_feed", "canvas_stream_svg_cancel", "list_tasks", "canvas_clear" };

bool isCanvasOrTaskTool(const std::string& name)
{
    return name.starts_with("canvas_") || name == "create_task" || name == "list_tasks" || name == "complete_task";
}

TEST(WriteAnswersProgramTest, EveryWritingToolOverARefusedFolderOrAFullDiskIsAnErrorNamingItsFileAndTheNextIsAnsweredByItsOwnWrite)
{
    test::TempDir videos;
    const std::string clip = videos.file("clip.mp4");
    std::ofstream(clip, std::ios::binary) << std::string(2048, '\x01');

    for (const auto& state : badStates) {
        SCOPED_TRACE(state.name);
        KeptData profile;
        if (!state.prepare(profile.data)) {
            ADD_FAILURE() << "could not prepare " << state.name << ": " << std::strerror(errno);
            continue;
        }
        struct Undo {
            const BadState& state;
            std::string data;
            bool mounted;
            ~Undo()
            {
                state.undo(data);
                if (mounted)
                    ::umount2(data.c_str(), MNT_DETACH);
            }
        } undo { state, profile.data, state.name == "a full disk" };

        brain::test::FakeCodingAgent agent;
        agent.shellFinds("node", "/usr/bin/node");
        // The agent keeps the configuration it was handed, says its first line and works on.
        agent.scenario(fmt::format("prev=''\nfor a; do [ \"$prev\" = --mcp-config ] && cp \"$a\" \"$dir/mcp.json\"; prev=$a; done\necho '{}'\nexec sleep 600\n",
            brain::test::firstAssistantLine));
        RunningProgram program({ { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() }, { "KIV_HEADLESS", "1" },
                                   { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } },
            { std::string(agentReady) }, everyTurnToTheAgent,
            [&](const test::TempDir& home) { std::filesystem::create_directory_symlink(profile.data, home.path() + "/kiv"); });
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        ASSERT_TRUE(program.saw(std::string(agentReady)));

        auto turn = std::async(std::launch::async, [port] {
            return post(fmt::format("http://127.0.0.1:{}/v1/chat/stream", port),
                { { "model", "gemma4:26b" },
                    { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Tidy up the canvas and the task list, please." } } }) } },
                { fmt::format("Authorization: Bearer {}", gatewayToken) }, true);
        });
        ASSERT_TRUE(waitUntil([&] { return agent.calls() == 1 && std::filesystem::exists(agent.folder() + "/mcp.json"); }, programHangGuard));
        const AgentsEndpoint endpoint(agent.folder() + "/mcp.json");

        // What the refused calls build on: a drawing to modify, a stream to finish, a task to complete.
        auto drawn = endpoint.call("canvas_write", { { "title", "Beans" }, { "content", "<svg><circle r='4'/></svg>" } });
        ASSERT_FALSE(drawn.isError) << drawn.raw;
        auto streaming = endpoint.call("canvas_stream_svg_start", { { "title", "Sprouts" }, { "fragment", "<svg>" } });
        ASSERT_FALSE(streaming.isError) << streaming.raw;
        auto created = endpoint.call("create_task",
            { { "title", "Water the beans" }, { "description", "Both rows" }, { "assigned_to", "vello" } });
        ASSERT_FALSE(created.isError) << created.raw;
        const auto taskID = taskIDIn(created.text);
        ASSERT_FALSE(taskID.empty()) << created.text;

        const std::vector<WritingCall> writing {
            { "canvas_write", { { "title", "Golf" }, { "content", "<p>the course at dawn</p>" } }, "canvas/entries" },
            { "canvas_write_stage", { { "title", "Golf" }, { "content", "<svg><rect/></svg>" }, { "stage", 2 } }, "canvas/entries" },
            { "canvas_modify", { { "content", "<svg><circle r='6'/></svg>" }, { "changeNote", "a larger circle" } }, "canvas/entries" },
            { "canvas_show_video", { { "title", "Clip" }, { "path", clip }, { "persist", false } }, "canvas/entries" },
            { "canvas_stream_svg_finish", { { "title", "Sprouts" }, { "content", "<svg><path d='M0 0L4 4'/></svg>" } }, "canvas/entries" },
            { "create_task", { { "title", "Weed the rows" }, { "description", "All of them" }, { "assigned_to", "vello" } }, "tasks.json" },
            { "complete_task", { { "task_id", taskID }, { "result", "watered" } }, "tasks.json" },
        };
        // The walk covers the catalogue: each canvas or task tool it lists
        // is a writing call here or keeps nothing.
        const auto listed = endpoint.toolNames();
        for (const auto& call : writing)
            EXPECT_TRUE(listed.contains(call.tool)) << call.tool << " is not in the catalogue";
        for (const auto& name : listed) {
            if (!isCanvasOrTaskTool(name) || keepNothing.contains(name))
                continue;
            EXPECT_TRUE(std::ranges::any_of(writing, [&](const WritingCall& call) { return call.tool == name; }))
                << name << " is in the catalogue but has no call over a refused folder here";
        }

        ASSERT_TRUE(state.make(profile.data));
        for (const auto& call : writing) {
            auto refused = endpoint.call(call.tool, call.arguments);
            EXPECT_TRUE(refused.isError) << call.tool << " was acknowledged: " << refused.raw;
            EXPECT_THAT(refused.text, HasSubstr(call.file)) << call.tool;
            EXPECT_THAT(refused.text, HasSubstr(state.cause)) << call.tool;
            EXPECT_THAT(refused.text, Not(HasSubstr("completed successfully"))) << call.tool;
            EXPECT_THAT(refused.text, Not(HasSubstr("OK —"))) << call.tool;
        }
        // The task is pending in memory and in the file, as its completion was never kept.
        auto pending = endpoint.call("list_tasks", { { "filter", "pending" } });
        EXPECT_THAT(pending.text, HasSubstr("Water the beans")) << pending.raw;

        state.undo(profile.data);
        // The cause is gone: each call is answered by its own write.
        auto golf = endpoint.call("canvas_write", { { "title", "Golf again" }, { "content", "<p>the course at noon</p>" } });
        EXPECT_FALSE(golf.isError) << golf.raw;
        EXPECT_THAT(golf.text, HasSubstr("OK — displayed on canvas: \"Golf again\""));
        auto completed = endpoint.call("complete_task", { { "task_id", taskID }, { "result", "watered" } });
        EXPECT_FALSE(completed.isError) << completed.raw;
        EXPECT_THAT(completed.text, HasSubstr("Task completed successfully"));
        std::ifstream tasks(profile.data + "/tasks.json");
        const auto kept = nlohmann::json::parse(tasks, nullptr, false);
        ASSERT_TRUE(kept.is_array()) << profile.data << "/tasks.json";
        for (const auto& task : kept) {
            if (task.value("id", "") == taskID) {
                EXPECT_EQ(task.value("status", ""), "completed") << task;
            }
        }
        program.stop();
        turn.wait();
    }
}

} // namespace
} // namespace kiv::writeanswers
