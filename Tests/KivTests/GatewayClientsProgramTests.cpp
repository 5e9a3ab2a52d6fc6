// "Kiv" without a window, met by the clients people put in front of it or
// point at it: nginx as a reverse proxy, curl, and Chromium opening a page a
// web project serves. 127.0.0.2 is on the loopback interface but is not an
// address the gateway counts as this computer's, so a client bound to it
// plays another machine.

#include "KivProgram.h"
#include "KivPairing/PairingSignatures.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

// Named, since the test binary is built in unity batches.
namespace kiv::gatewayclients {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view gatewayToken = "gateway-clients-test-token";
constexpr std::string_view attestationKey = "companion-attestation-key-for-the-gateway-clients";
constexpr std::string_view otherMachine = "127.0.0.2";
constexpr std::string_view chatBody = R"({"messages":[{"role":"user","content":"What is on my list for today?"}]})";
constexpr auto clientBound = std::chrono::seconds(120);

std::uint16_t freePort()
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

// What curl wrote: every head it got (-D -) and the body, and what it said
// on standard error.
struct CurlRun {
    std::string output;
    std::string diagnostics;

    // The final status line, after any 100 Continue.
    std::string status() const
    {
        std::string last;
        for (auto at = output.find("HTTP/1.1 "); at != std::string::npos; at = output.find("\r\nHTTP/1.1 ", at + 1)) {
            auto start = output[at] == '\r' ? at + 2 : at;
            auto line = output.substr(start, output.find("\r\n", start) - start);
            if (!line.starts_with("HTTP/1.1 100"))
                last = line;
        }
        return last;
    }
    std::string body() const
    {
        auto end = output.rfind("\r\n\r\n");
        return end == std::string::npos ? std::string() : output.substr(end + 4);
    }
};

CurlRun curl(std::vector<std::string> arguments, std::string input = {})
{
    process::SpawnOptions options;
    options.program = "curl";
    options.pathSearch = process::PathSearch::Yes;
    options.arguments = { "-sS", "-D", "-" };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.input = input.empty() ? process::InputMode::Null : process::InputMode::Pipe;
    process::RunOptions run;
    run.input = std::move(input);
    run.timeout = clientBound;
    auto result = process::run(options, run);
    if (!result)
        return { {}, result.error().message };
    return { result->standardOutput, result->standardError };
}

// curl from `from` posting `body` as JSON, with `token` as the bearer token when given.
CurlRun post(std::string from, const std::string& url, std::string body, std::string_view token = {})
{
    std::vector<std::string> arguments { "--interface", std::move(from), "-H", "Content-Type: application/json", "--data-binary", "@-" };
    if (!token.empty())
        arguments.insert(arguments.end(), { "-H", "Authorization: Bearer " + std::string(token) });
    arguments.push_back(url);
    return curl(std::move(arguments), std::move(body));
}

// nginx from Debian in front of the gateway, one server per recipe: the
// shortest one a user finds, and the two that say the request is forwarded.
class Nginx {
public:
    explicit Nginx(int gatewayPort)
    {
        const auto prefix = m_folder.path();
        std::string servers;
        for (auto& [port, extra] : std::vector<std::pair<std::uint16_t*, std::string>> {
                 { &bare, "" },
                 { &forwardedFor, "proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;" },
                 { &realIP, "proxy_set_header X-Real-IP $remote_addr;" } }) {
            *port = freePort();
            servers += "server { listen 127.0.0.1:" + std::to_string(*port) + "; location / { proxy_pass http://127.0.0.1:"
                + std::to_string(gatewayPort) + "; " + extra + " } }\n";
        }
        std::ofstream(prefix + "/nginx.conf") << "daemon off;\nmaster_process off;\npid " << prefix << "/nginx.pid;\nerror_log stderr notice;\n"
                                             << "events { worker_connections 64; }\nhttp {\naccess_log off;\n"
                                             << "client_body_temp_path " << prefix << "/body;\nproxy_temp_path " << prefix << "/proxy;\n"
                                             << "fastcgi_temp_path " << prefix << "/fastcgi;\nuwsgi_temp_path " << prefix << "/uwsgi;\n"
                                             << "scgi_temp_path " << prefix << "/scgi;\n"
                                             << servers << "}\n";
        process::SpawnOptions options;
        options.program = "/usr/sbin/nginx";
        options.arguments = { "-e", "stderr", "-p", prefix, "-c", prefix + "/nginx.conf" };
        auto spawned = process::ChildProcess::spawn(options);
        if (!spawned) {
            problem = spawned.error().message;
            return;
        }
        m_pid = spawned->pid();
        m_runner = std::jthread([this, child = std::make_shared<process::ChildProcess>(std::move(*spawned))] {
            process::RunOptions run;
            run.timeout = programHangGuard;
            // The last line nginx writes as it starts, once its listeners are open.
            run.onErrorLine = [this](std::string_view line) {
                if (line.find("getrlimit") != std::string_view::npos)
                    RunningProgram::once(m_listening, true);
                if (line.find("[emerg]") != std::string_view::npos)
                    RunningProgram::once(m_listening, false);
            };
            (void)child->collect(run);
            RunningProgram::once(m_listening, false);
        });
    }
    ~Nginx()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool listening() { return m_ready.wait_for(programHangGuard) == std::future_status::ready && m_ready.get(); }
    static std::string url(std::uint16_t port, std::string_view path) { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }

    std::uint16_t bare { 0 };
    std::uint16_t forwardedFor { 0 };
    std::uint16_t realIP { 0 };
    std::string problem;

private:
    test::TempDir m_folder;
    pid_t m_pid { -1 };
    std::promise<bool> m_listening;
    std::shared_future<bool> m_ready { m_listening.get_future().share() };
    std::jthread m_runner;
};

std::string attestationHeaders()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto timestamp = std::to_string(seconds);
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(attestationKey, timestamp) + "\r\n";
}

std::string jsonPost(std::string_view target, const std::string& body, std::string_view headers = {})
{
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

nlohmann::json jsonOf(const std::string& answer) { return nlohmann::json::parse(test::bodyOf(answer), nullptr, false); }

// One program for the suite; it holds no state one test leaves for another.
class GatewayClientsProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The program looks for its model server on Ollama's own port: the
        // suite holds it with a stand-in of its own, so its turns never
        // reach another test's stand-in there.
        s_ollama = std::make_unique<test::TestHttpServer>();
        s_ollama->reply("GET", "/api/tags", test::ollama::tags({ "gemma4:26b" }));
        s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." }));
        s_modelServer = std::make_unique<test::LoopbackRelay>(11434, s_ollama->port());
        s_keyFolder = std::make_unique<test::TempDir>();
        const auto keyFile = s_keyFolder->file("attestation.key");
        std::ofstream(keyFile) << attestationKey << "\n";
        s_program = std::make_unique<RunningProgram>(
            std::map<std::string, std::string> { { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "KIV_PAIRING_ATTESTATION_KEY_FILE", keyFile } },
            std::vector<std::string> {}, R"({"kiv.pairing.tlsPort":0})");
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_keyFolder.reset();
        s_modelServer.reset();
        s_ollama.reset();
    }
    void SetUp() override
    {
        // A program that did not come up fails the first test, not each after a wait.
        ASSERT_TRUE(s_modelServer->listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
        ASSERT_FALSE(s_neverStarted);
        s_neverStarted = s_program->port.wait_for(programHangGuard) != std::future_status::ready;
        ASSERT_FALSE(s_neverStarted) << s_program->problem;
        port = static_cast<std::uint16_t>(s_program->port.get());
    }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }

    // A companion's device token, paired from this computer as the owner pairs a phone.
    std::string deviceToken() const
    {
        auto code = jsonOf(test::roundTrip(port, jsonPost("/v1/pairing/code", "{}")));
        const nlohmann::json pair { { "code", code.value("code", "") }, { "deviceName", "Travel laptop" } };
        auto paired = jsonOf(test::roundTrip(port, jsonPost("/pair", pair.dump(), attestationHeaders())));
        return paired.is_object() ? paired.value("token", "") : "";
    }
    std::string pendingTasks() const { return test::bodyOf(test::roundTrip(port, test::getRequest("/v1/mainline/tasks/pending"))); }

    static inline std::unique_ptr<test::TestHttpServer> s_ollama;
    static inline std::unique_ptr<test::LoopbackRelay> s_modelServer;
    static inline std::unique_ptr<test::TempDir> s_keyFolder;
    static inline std::unique_ptr<RunningProgram> s_program;
    static inline bool s_neverStarted { false };
    std::uint16_t port { 0 };
};

TEST_F(GatewayClientsProgram, BehindNginxAnotherMachineNeedsItsTokenWhateverTheRecipeSaysAndThisComputerNeedsNone)
{
    Nginx nginx(port);
    ASSERT_TRUE(nginx.listening()) << nginx.problem;
    const std::string from(otherMachine);
    const auto task = [](std::string_view prompt) { return nlohmann::json { { "prompt", prompt } }.dump(); };

    for (auto proxy : { nginx.forwardedFor, nginx.realIP }) {
        SCOPED_TRACE("through nginx on port " + std::to_string(proxy));
        EXPECT_EQ(post(from, Nginx::url(proxy, "/v1/chat/stream"), std::string(chatBody)).status(), "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(post(from, Nginx::url(proxy, "/v1/mainline/tasks"), task("Tokenless proxied task")).status(), "HTTP/1.1 401 Unauthorized");
        auto code = post(from, Nginx::url(proxy, "/v1/pairing/code"), "{}");
        EXPECT_EQ(code.status(), "HTTP/1.1 401 Unauthorized");
        EXPECT_THAT(code.body(), Not(HasSubstr(R"("qr":)")));
    }
    EXPECT_THAT(pendingTasks(), Not(HasSubstr("Tokenless proxied task")));

    // With the tokens another machine holds, the same requests go through.
    const auto device = deviceToken();
    ASSERT_FALSE(device.empty());
    auto chat = post(from, Nginx::url(nginx.forwardedFor, "/v1/chat/stream"), std::string(chatBody), device);
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;
    EXPECT_THAT(chat.body(), HasSubstr(R"("type":"done")"));
    EXPECT_EQ(post(from, Nginx::url(nginx.realIP, "/v1/mainline/tasks"), task("Proxied task with a device token"), device).status(),
        "HTTP/1.1 201 Created");
    auto code = post(from, Nginx::url(nginx.forwardedFor, "/v1/pairing/code"), "{}", gatewayToken);
    EXPECT_EQ(code.status(), "HTTP/1.1 200 OK") << code.output;
    EXPECT_THAT(code.body(), HasSubstr(R"("qr":)"));

    // The shortest recipe adds nothing that tells its callers from this
    // computer's, as the configuration guide warns.
    EXPECT_EQ(curl({ "--interface", from, Nginx::url(nginx.bare, "/v1/mesh/status") }).status(), "HTTP/1.1 200 OK");

    // This computer's own calls, straight to the gateway, need no token.
    auto local = post("127.0.0.1", url("/v1/chat/stream"), std::string(chatBody));
    EXPECT_EQ(local.status(), "HTTP/1.1 200 OK") << local.output;
    EXPECT_THAT(local.body(), HasSubstr(R"("type":"done")"));
    EXPECT_EQ(post("127.0.0.1", url("/v1/mainline/tasks"), task("Local task")).status(), "HTTP/1.1 201 Created");
    EXPECT_EQ(post("127.0.0.1", url("/v1/pairing/code"), "{}").status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(curl({ url("/v1/mesh/status") }).status(), "HTTP/1.1 200 OK");
}

// A page placed in a web project, opened as "Open in Browser" opens it: its
// own files load, and its same-origin reads of the owner's routes are refused.
TEST_F(GatewayClientsProgram, APageTheGatewayServesReadsItsOwnFilesButNotTheOwnersRoutesInChromium)
{
    const std::string projectID = "5eb1ab5e-0001";
    const auto folder = s_program->home.path() + "/kiv/Kiv/webdesigner/projects/" + projectID;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/notes.json") << R"({"note":"the page's own file"})";
    std::ofstream(folder + "/index.html") << R"(<!doctype html><html><head><title>Template</title></head><body><pre id="out">waiting</pre>
<script>
const paths = ['/v1/activity/brain-events', '/v1/foreman/tasks', '/v1/mesh/status', 'notes.json'];
Promise.all(paths.map(p => fetch(p).then(r => p + ' ' + r.status, e => p + ' failed'))).then(lines => {
  document.getElementById('out').textContent = 'fetched\n' + lines.join('\n') + '\nend';
});
</script></body></html>)";
    test::TempDir profile;
    process::SpawnOptions options;
    options.program = "chromium";
    options.pathSearch = process::PathSearch::Yes;
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", profile.path() } };
    options.arguments = { "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile.path() + "/profile",
        "--virtual-time-budget=30000", "--dump-dom", url("/web/" + projectID + "/index.html") };
    process::RunOptions run;
    run.timeout = clientBound;
    auto page = process::run(options, run);
    ASSERT_TRUE(page) << page.error().message;
    const auto& dom = page->standardOutput;
    ASSERT_THAT(dom, HasSubstr("fetched")) << dom << page->standardError;
    EXPECT_THAT(dom, HasSubstr("/v1/activity/brain-events 401"));
    EXPECT_THAT(dom, HasSubstr("/v1/foreman/tasks 401"));
    EXPECT_THAT(dom, HasSubstr("/v1/mesh/status 401"));
    EXPECT_THAT(dom, HasSubstr("notes.json 200"));
    // The owner, asking from the address bar's side, still reads them.
    EXPECT_EQ(test::statusLineOf(test::roundTrip(port, test::getRequest("/v1/mesh/status"))), "HTTP/1.1 200 OK");
}

TEST_F(GatewayClientsProgram, CurlsHeadChunkedUploadAndExpectedUploadAreAnswered)
{
    // curl -I: the head GET would give, and no body.
    auto head = curl({ "-I", url("/v1/health") });
    EXPECT_EQ(head.status(), "HTTP/1.1 200 OK") << head.output << head.diagnostics;
    auto raw = test::roundTrip(port, "HEAD /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(test::statusLineOf(raw), "HTTP/1.1 200 OK");
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
    EXPECT_THAT(raw, HasSubstr("Content-Length: "));

    // A chat body streamed up in chunks runs the turn.
    auto chunked = curl({ "-N", "-H", "Transfer-Encoding: chunked", "-H", "Content-Type: application/json", "--data-binary", "@-", url("/v1/chat/stream") },
        std::string(chatBody));
    EXPECT_EQ(chunked.status(), "HTTP/1.1 200 OK") << chunked.output << chunked.diagnostics;
    EXPECT_THAT(chunked.body(), HasSubstr(R"("type":"done")"));

    // A 2 MB body with curl's own Expect: told to go on before it is read,
    // then read whole (the route names what it found in it).
    auto large = curl({ "-v", "-H", "Content-Type: application/json", "-w", "\nfirst byte after %{time_starttransfer} s\n", "--data-binary", "@-",
                          url("/v1/mainline/tasks") },
        std::string(2 * 1024 * 1024, 'x'));
    EXPECT_THAT(large.diagnostics, HasSubstr("Expect: 100-continue"));
    EXPECT_THAT(large.output, HasSubstr("HTTP/1.1 100 Continue"));
    EXPECT_EQ(large.status(), "HTTP/1.1 400 Bad Request") << large.output;
    EXPECT_THAT(large.output, HasSubstr("Invalid JSON body"));
    std::cout << large.output.substr(large.output.rfind("first byte")) << std::flush;
}

// HEAD on an event stream is told the head its GET would open with, and the
// connection ends there: no stream is started for it.
TEST_F(GatewayClientsProgram, CurlsHeadOfAnEventStreamIsItsGetsHeadWithoutTheStream)
{
    const std::string bearer = "Authorization: Bearer " + std::string(gatewayToken);
    const std::string someTask = "/v1/mainline/tasks/5eb1ab5e-head/stream";
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::string status;
        std::string contentType;
    };
    const std::vector<Case> cases {
        { "the sync stream", { "-H", bearer, url("/v1/sync/stream") }, "HTTP/1.1 200 OK", "text/event-stream; charset=utf-8" },
        { "the sync stream without a token", { url("/v1/sync/stream") }, "HTTP/1.1 401 Unauthorized", "application/json" },
        { "a coding task's stream", { url(someTask) }, "HTTP/1.1 200 OK", "text/event-stream; charset=utf-8" },
        // The task has no output past line 3 and never will: its GET is 204 too.
        { "a coding task's stream after its end", { "-H", "Last-Event-ID: 3", url(someTask) }, "HTTP/1.1 204 No Content", "" },
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.what);
        auto arguments = check.arguments;
        arguments.insert(arguments.begin(), "-I");
        auto head = curl(arguments);
        EXPECT_EQ(head.status(), check.status) << head.output << head.diagnostics;
        EXPECT_EQ(head.diagnostics, "");
        EXPECT_TRUE(head.output.ends_with("\r\n\r\n")) << head.output;
        if (!check.contentType.empty()) {
            EXPECT_THAT(head.output, HasSubstr("Content-Type: " + check.contentType + "\r\n"));
        }
    }
    // The server closes right after the head: a stream begun would send its
    // open event and hold the connection.
    auto raw = test::roundTrip(port, "HEAD /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n\r\n");
    EXPECT_EQ(test::statusLineOf(raw), "HTTP/1.1 200 OK");
    EXPECT_THAT(raw, HasSubstr("Transfer-Encoding: chunked\r\n"));
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
    // An HTTP/1.0 caller's GET would not be chunked, so neither is its head.
    raw = test::roundTrip(port, "HEAD " + someTask + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(test::statusLineOf(raw), "HTTP/1.1 200 OK");
    EXPECT_THAT(raw, Not(HasSubstr("Transfer-Encoding")));
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
}

TEST_F(GatewayClientsProgram, AnotherMachinesGatewayTokenTeachesAsMuchAsALittle)
{
    const std::string small = R"({"text":"I like pears"})";
    ASSERT_EQ(small.size(), 23u);
    // As Python's json.dumps writes it, every character a six-byte escape:
    // 70 KB on the wire for a text well under the library's cap.
    std::string text;
    while (text.size() < 36 * 1024)
        text += "今日は梨を買いました。";
    const std::string large = nlohmann::json { { "text", text } }.dump(-1, ' ', true);
    ASSERT_GT(large.size(), 70000u);
    auto smallAnswer = post(std::string(otherMachine), url("/v1/zuz/teach"), small, gatewayToken);
    auto largeAnswer = post(std::string(otherMachine), url("/v1/zuz/teach"), large, gatewayToken);
    EXPECT_THAT(smallAnswer.status(), Not(HasSubstr("401"))) << smallAnswer.output;
    EXPECT_EQ(largeAnswer.status(), smallAnswer.status()) << largeAnswer.output;
    // Without a token the large body is refused before it is read.
    EXPECT_EQ(post(std::string(otherMachine), url("/v1/zuz/teach"), large).status(), "HTTP/1.1 401 Unauthorized");
}

} // namespace
} // namespace kiv::gatewayclients
