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
#include "KivTestSupport/NameResolvingProxy.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivWebDesigner/StarterTemplates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <netdb.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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
// shortest one a user finds, the two that say whom the request is forwarded
// for, and a TLS terminator's that only says how and to what name it came.
class Nginx {
public:
    explicit Nginx(int gatewayPort)
    {
        const auto prefix = m_folder.path();
        std::string servers;
        for (auto& [port, extra] : std::vector<std::pair<std::uint16_t*, std::string>> {
                 { &bare, "" },
                 { &forwardedFor, "proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;" },
                 { &realIP, "proxy_set_header X-Real-IP $remote_addr;" },
                 { &protoAndHost,
                     "proxy_set_header Host $host; proxy_set_header X-Forwarded-Proto $scheme; proxy_set_header X-Forwarded-Host $host;" } }) {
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
    std::uint16_t protoAndHost { 0 };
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

    // A companion paired from this computer as the owner pairs a phone: its
    // device token, and the TLS port it is told to use.
    struct PairedDevice {
        std::string token;
        int tlsPort { 0 };
    };
    PairedDevice pairDevice() const
    {
        auto code = jsonOf(test::roundTrip(port, jsonPost("/v1/pairing/code", "{}")));
        const nlohmann::json pair { { "code", code.value("code", "") }, { "deviceName", "Travel laptop" } };
        auto paired = jsonOf(test::roundTrip(port, jsonPost("/pair", pair.dump(), attestationHeaders())));
        if (!paired.is_object())
            return {};
        return { paired.value("token", ""), paired.value("tlsPort", 0) };
    }
    std::string pendingTasks() const { return test::bodyOf(test::roundTrip(port, test::getRequest("/v1/mainline/tasks/pending"))); }

    static inline std::unique_ptr<test::TestHttpServer> s_ollama;
    static inline std::unique_ptr<test::LoopbackRelay> s_modelServer;
    static inline std::unique_ptr<test::TempDir> s_keyFolder;
    static inline std::unique_ptr<RunningProgram> s_program;
    static inline bool s_neverStarted { false };
    std::uint16_t port { 0 };
};

TEST_F(GatewayClientsProgram, BehindNginxAnotherMachineNeedsATokenAndADeviceTokenNeedsTLSWhateverTheRecipeSays)
{
    Nginx nginx(port);
    ASSERT_TRUE(nginx.listening()) << nginx.problem;
    const std::string from(otherMachine);
    const auto task = [](std::string_view prompt) { return nlohmann::json { { "prompt", prompt } }.dump(); };

    for (auto proxy : { nginx.forwardedFor, nginx.realIP, nginx.protoAndHost }) {
        SCOPED_TRACE("through nginx on port " + std::to_string(proxy));
        EXPECT_EQ(post(from, Nginx::url(proxy, "/v1/chat/stream"), std::string(chatBody)).status(), "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(post(from, Nginx::url(proxy, "/v1/mainline/tasks"), task("Tokenless proxied task")).status(), "HTTP/1.1 401 Unauthorized");
        auto code = post(from, Nginx::url(proxy, "/v1/pairing/code"), "{}");
        EXPECT_EQ(code.status(), "HTTP/1.1 401 Unauthorized");
        EXPECT_THAT(code.body(), Not(HasSubstr(R"("qr":)")));
    }
    EXPECT_THAT(pendingTasks(), Not(HasSubstr("Tokenless proxied task")));

    // A paired device's token never crosses a network in the clear: through
    // a proxy on the plain port it is refused with the TLS port's address,
    // as it is straight from another machine.
    const auto device = pairDevice();
    ASSERT_FALSE(device.token.empty());
    ASSERT_GT(device.tlsPort, 0);
    const auto useTLS = nlohmann::json { { "error", "use TLS: port " + std::to_string(device.tlsPort) } }.dump();
    for (auto proxy : { nginx.forwardedFor, nginx.realIP, nginx.protoAndHost }) {
        SCOPED_TRACE("a device token through nginx on port " + std::to_string(proxy));
        auto chat = post(from, Nginx::url(proxy, "/v1/chat/stream"), std::string(chatBody), device.token);
        EXPECT_EQ(chat.status(), "HTTP/1.1 403 Forbidden") << chat.output;
        EXPECT_EQ(chat.body(), useTLS);
        auto queued = post(from, Nginx::url(proxy, "/v1/mainline/tasks"), task("Proxied task with a device token"), device.token);
        EXPECT_EQ(queued.status(), "HTTP/1.1 403 Forbidden") << queued.output;
        EXPECT_EQ(queued.body(), useTLS);
    }
    auto direct = post(from, url("/v1/chat/stream"), std::string(chatBody), device.token);
    EXPECT_EQ(direct.status(), "HTTP/1.1 403 Forbidden") << direct.output;
    EXPECT_EQ(direct.body(), useTLS);
    EXPECT_THAT(pendingTasks(), Not(HasSubstr("Proxied task with a device token")));
    // The gateway token, which has no TLS port of its own, still works through a proxy.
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

// The configuration guide's nginx recipe, with the gateway token another
// machine is given: the chat streams to its end and the agents and tools
// answer, as they do for a call straight from this computer; without the
// token the same caller is refused.
TEST_F(GatewayClientsProgram, BehindNginxTheGatewayTokenStreamsAChatAndOpensTheAgentsAndTools)
{
    Nginx nginx(port);
    ASSERT_TRUE(nginx.listening()) << nginx.problem;
    const std::string from(otherMachine);
    auto chat = post(from, Nginx::url(nginx.forwardedFor, "/v1/chat/stream"), std::string(chatBody), gatewayToken);
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;
    EXPECT_THAT(chat.body(), HasSubstr(R"("type":"done")"));
    for (std::string_view path : { "/v1/agents", "/v1/tools" }) {
        SCOPED_TRACE(std::string(path));
        auto served = curl({ "--interface", from, "-H", "Authorization: Bearer " + std::string(gatewayToken), Nginx::url(nginx.forwardedFor, path) });
        EXPECT_EQ(served.status(), "HTTP/1.1 200 OK") << served.output;
        auto refused = curl({ "--interface", from, Nginx::url(nginx.forwardedFor, path) });
        EXPECT_EQ(refused.status(), "HTTP/1.1 401 Unauthorized") << refused.output;
    }
    auto tokenless = post(from, Nginx::url(nginx.forwardedFor, "/v1/chat/stream"), std::string(chatBody));
    EXPECT_EQ(tokenless.status(), "HTTP/1.1 401 Unauthorized") << tokenless.output;
    EXPECT_THAT(tokenless.body(), Not(HasSubstr(R"("type":"done")")));
}

// A TLS terminator's recipe names no caller, only the scheme and the name it
// was asked for: those are a proxy's headers too, and whoever sent them is
// no one the gateway knows without a token.
TEST_F(GatewayClientsProgram, ARecipeThatSendsOnlyProtoAndHostMakesNoCallerTheOwner)
{
    Nginx nginx(port);
    ASSERT_TRUE(nginx.listening()) << nginx.problem;
    const std::string from(otherMachine);
    const auto refused = testing::AnyOf("HTTP/1.1 401 Unauthorized", "HTTP/1.1 403 Forbidden", "HTTP/1.1 503 Service Unavailable");
    for (std::string_view path : { "/v1/mesh/status", "/v1/foreman/tasks", "/v1/activity/brain-events" }) {
        SCOPED_TRACE(std::string(path));
        auto through = curl({ "--interface", from, Nginx::url(nginx.protoAndHost, path) });
        EXPECT_THAT(through.status(), refused) << through.output;
        auto straight = curl({ "-H", "X-Forwarded-Host: kiv.example", "-H", "X-Forwarded-Proto: https", url(path) });
        EXPECT_THAT(straight.status(), refused) << straight.output;
        EXPECT_EQ(curl({ url(path) }).status(), "HTTP/1.1 200 OK");
    }
    auto chat = post(from, Nginx::url(nginx.protoAndHost, "/v1/chat/stream"), std::string(chatBody));
    EXPECT_THAT(chat.status(), refused) << chat.output;
    EXPECT_THAT(chat.body(), Not(HasSubstr(R"("type":"done")")));
}

// The page a web project holds at `file`, as headless Chromium shows it once
// its scripts have run, pop-ups allowed as a person's click allows them.
std::string chromiumDOM(const std::string& address)
{
    test::TempDir profile;
    process::SpawnOptions options;
    options.program = "chromium";
    options.pathSearch = process::PathSearch::Yes;
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", profile.path() } };
    options.arguments = { "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-popup-blocking",
        "--user-data-dir=" + profile.path() + "/profile", "--virtual-time-budget=30000", "--dump-dom", address };
    process::RunOptions run;
    run.timeout = clientBound;
    auto page = process::run(options, run);
    if (!page)
        return "chromium did not run: " + page.error().message;
    return page->standardOutput + "\n(chromium said: " + page->standardError + ")";
}

// A page placed in a web project, opened as "Open in Browser" opens it, that
// tries every way a page reaches another address of its own server: its own
// files, scripts and pictures load, and it reads nothing of the owner's.
TEST_F(GatewayClientsProgram, APageTheGatewayServesReadsItsOwnFilesButNotTheOwnersRoutesInChromium)
{
    const std::string projectID = "5eb1ab5e-0001";
    const auto folder = s_program->home.path() + "/kiv/Kiv/webdesigner/projects/" + projectID;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/notes.json") << R"({"note":"the page's own file"})";
    std::ofstream(folder + "/module.js") << "window.moduleRan = true;\n";
    std::ofstream(folder + "/pixel.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="7"><rect width="7" height="7"/></svg>)";
    std::ofstream(folder + "/index.html") << R"(<!doctype html><html><head><meta name="referrer" content="no-referrer"><title>Template</title></head><body>
<pre id="out">waiting</pre>
<iframe name="framed" id="framed"></iframe><iframe name="posted" id="posted"></iframe><iframe name="clicked" id="clicked"></iframe>
<form id="form" method="POST" action="/v1/foreman/tasks" target="posted"><input name="prompt" value="a form's task"></form>
<a id="link" href="/v1/mesh/status" target="clicked">status</a>
<img id="pixel" src="pixel.svg">
<script type="module" src="module.js"></script>
<script>
const routes = ['/v1/activity/brain-events', '/v1/foreman/tasks', '/v1/mesh/status'];
const lines = [];
const sleep = ms => new Promise(done => setTimeout(done, ms));
async function readWindow(what, w) {
  for (let tries = 0; tries < 300; tries++) {
    try {
      if (w.location.href !== 'about:blank') { lines.push(what + ' read ' + w.document.body.innerText.length); return; }
    } catch (e) { lines.push(what + ' refused ' + e.name); return; }
    await sleep(100);
  }
  lines.push(what + ' never loaded');
}
function xhr(route) {
  return new Promise(done => {
    const request = new XMLHttpRequest();
    request.open('GET', route);
    request.onload = () => { lines.push('xhr ' + route + ' read ' + request.responseText.length); done(); };
    request.onerror = () => { lines.push('xhr ' + route + ' refused'); done(); };
    request.send();
  });
}
async function probe() {
  for (const route of routes) {
    try { const answer = await fetch(route); lines.push('fetch ' + route + ' read ' + (await answer.text()).length); }
    catch (e) { lines.push('fetch ' + route + ' refused ' + e.name); }
    await xhr(route);
  }
  const opened = routes.map(route => [route, window.open(route)]);
  document.getElementById('framed').src = '/v1/activity/brain-events';
  document.getElementById('form').submit();
  document.getElementById('link').click();
  for (const [route, w] of opened) {
    if (w) await readWindow('open ' + route, w); else lines.push('open ' + route + ' gave no window');
  }
  for (const id of ['framed', 'posted', 'clicked']) await readWindow(id, document.getElementById(id).contentWindow);
  lines.push('own ' + await fetch('notes.json').then(answer => answer.text(), e => 'refused ' + e.name));
  lines.push('module ' + (window.moduleRan ? 'ran' : 'did not run'));
  lines.push('picture ' + document.getElementById('pixel').naturalWidth);
  document.getElementById('out').textContent = 'probed\n' + lines.join('\n') + '\nend';
}
probe();
</script></body></html>)";
    const auto page = chromiumDOM(url("/web/" + projectID + "/index.html"));
    // What the page wrote once its probes were done, not its script's text.
    const auto begin = page.find("probed\n");
    ASSERT_NE(begin, std::string::npos) << page;
    const auto dom = page.substr(begin, page.find("\nend", begin) - begin);
    for (std::string_view route : { "/v1/activity/brain-events", "/v1/foreman/tasks", "/v1/mesh/status" }) {
        SCOPED_TRACE(std::string(route));
        EXPECT_THAT(dom, HasSubstr("fetch " + std::string(route) + " refused TypeError"));
        EXPECT_THAT(dom, HasSubstr("xhr " + std::string(route) + " refused"));
        EXPECT_THAT(dom, HasSubstr("open " + std::string(route) + " refused SecurityError"));
    }
    for (std::string_view frame : { "framed", "posted", "clicked" })
        EXPECT_THAT(dom, HasSubstr(std::string(frame) + " refused SecurityError"));
    EXPECT_THAT(dom, Not(HasSubstr(" read ")));
    EXPECT_THAT(dom, HasSubstr(R"(own {"note":"the page's own file"})"));
    EXPECT_THAT(dom, HasSubstr("module ran"));
    EXPECT_THAT(dom, HasSubstr("picture 7"));
    // The owner, asking from the address bar's side, still reads them.
    EXPECT_EQ(test::statusLineOf(test::roundTrip(port, test::getRequest("/v1/mesh/status"))), "HTTP/1.1 200 OK");
}

// The 3D showroom starter as the web designer writes it, opened in the
// browser: in its sandbox it still fetches its gallery and builds its strip.
TEST_F(GatewayClientsProgram, TheShowroomStarterStillRunsItsScriptsInItsSandbox)
{
    const std::string projectID = "5eb1ab5e-0002";
    const auto folder = s_program->home.path() + "/kiv/Kiv/webdesigner/projects/" + projectID;
    for (const auto& [path, content] : webdesigner::templateFiles(webdesigner::WebProjectTemplate::showroom3d, "Sculpture Hall")) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + path).parent_path());
        std::ofstream(folder + "/" + path) << content;
    }
    std::ofstream(folder + "/assets/gallery/cards.json") << R"([{"id":"heron","title":"Bronze Heron","badge":"3D","kind":"sculpture"}])";
    const auto dom = chromiumDOM(url("/web/" + projectID + "/"));
    EXPECT_THAT(dom, HasSubstr("Sculpture Hall"));
    EXPECT_THAT(dom, HasSubstr(R"(<span class="name">Bronze Heron</span>)")) << dom;
    EXPECT_THAT(dom, Not(HasSubstr("kiv-iframe-err\""))) << "the page reported a script error";
    auto head = curl({ "-I", url("/web/" + projectID + "/") });
    EXPECT_THAT(head.output, HasSubstr("Content-Security-Policy: sandbox allow-scripts allow-forms allow-popups allow-modals\r\n"));
}

// Heads that a proxy in front and the gateway could frame two ways: each is
// answered 400 naming its fault, and the gateway closes the connection
// (the answer says so and the read ends), so no byte after it is read as
// another request. The last rows are framings RFC 9112 allows.
TEST_F(GatewayClientsProgram, RequestsFramedTwoWaysAre400AndTheConnectionCloses)
{
    const std::string head = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string smuggled = "GET /v1/mesh/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string task = R"({"prompt":"A task framed as RFC 9112 allows"})";
    const auto hex = [](std::size_t size) {
        std::ostringstream digits;
        digits << std::hex << size;
        return digits.str();
    };
    struct Case {
        std::string what;
        std::string request;
        std::string status;
        std::string fault;
    };
    const std::vector<Case> cases {
        { "two Content-Length values", "POST /v1/health" + head + "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}" + smuggled,
            "HTTP/1.1 400 Bad Request", "two different Content-Length values (2 and 40)" },
        { "a list of two values", "POST /v1/mainline/tasks" + head + "Content-Length: 2, 40\r\n\r\n{}" + smuggled, "HTTP/1.1 400 Bad Request",
            "two different Content-Length values" },
        { "a signed value", "POST /v1/mainline/tasks" + head + "Content-Length: +49\r\n\r\n{}", "HTTP/1.1 400 Bad Request",
            "Content-Length \\\"+49\\\" is not a number" },
        { "a value with letters", "POST /v1/mainline/tasks" + head + "Content-Length: 2x\r\n\r\n{}", "HTTP/1.1 400 Bad Request",
            "Content-Length \\\"2x\\\" is not a number" },
        { "Transfer-Encoding with Content-Length",
            "POST /v1/mainline/tasks" + head + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + smuggled,
            "HTTP/1.1 400 Bad Request", "both Transfer-Encoding and Content-Length" },
        { "a chunk size with junk after it", "POST /v1/mainline/tasks" + head + "Transfer-Encoding: chunked\r\n\r\n2 garbage\r\n{}\r\n0\r\n\r\n",
            "HTTP/1.1 400 Bad Request", "chunk size line is not a hexadecimal size: \\\"2 garbage\\\"" },
        { "a chunk size that is not hexadecimal", "POST /v1/mainline/tasks" + head + "Transfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n",
            "HTTP/1.1 400 Bad Request", "chunk size line is not a hexadecimal size" },
        { "a request line without a version", "GET /v1/mesh/status\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
            "this gateway speaks HTTP" },
        { "a request line with another version", "GET /v1/mesh/status HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
            "this gateway speaks HTTP" },
        { "a GET with two lengths", "GET /v1/mesh/status" + head + "Content-Length: 0\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 400 Bad Request",
            "two different Content-Length values" },
        { "a chunk extension",
            "POST /v1/mainline/tasks" + head + "Transfer-Encoding: chunked\r\n\r\n" + hex(task.size()) + " ;kind=json\r\n" + task + "\r\n0\r\n\r\n",
            "HTTP/1.1 201 Created", "" },
        { "one length twice",
            "POST /v1/mainline/tasks" + head + "Content-Length: " + std::to_string(task.size()) + "\r\nContent-Length: 0"
                + std::to_string(task.size()) + "\r\n\r\n" + task,
            "HTTP/1.1 201 Created", "" },
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.what);
        const auto answer = test::roundTrip(port, check.request);
        EXPECT_EQ(test::statusLineOf(answer), check.status) << answer;
        EXPECT_THAT(test::bodyOf(answer), HasSubstr(check.fault)) << answer;
        EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
        // One answer: what followed the head was never read as a request.
        EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << answer;
    }
}

// An HTTP/1.0 client may leave Host out (a browser never does): with the
// same token it gets the same answer as one that names the host.
TEST_F(GatewayClientsProgram, AnHTTP10CallerWithoutHostIsAnsweredAsWithOne)
{
    const std::string bearer = "Authorization: Bearer " + std::string(gatewayToken) + "\r\n";
    for (const std::string target : { "/v1/sync/stream", "/v1/mesh/status" }) {
        SCOPED_TRACE(target);
        const auto withHost = test::roundTrip(port, "HEAD " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n");
        const auto withoutHost = test::roundTrip(port, "HEAD " + target + " HTTP/1.0\r\n" + bearer + "\r\n");
        EXPECT_EQ(test::statusLineOf(withHost), "HTTP/1.1 200 OK") << withHost;
        EXPECT_EQ(test::statusLineOf(withoutHost), test::statusLineOf(withHost)) << withoutHost;
    }
    // From another address the token is all that counts, Host or not.
    const auto fromAway = test::roundTrip(port, "HEAD /v1/mesh/status HTTP/1.0\r\n\r\n", otherMachine);
    EXPECT_EQ(test::statusLineOf(fromAway), "HTTP/1.1 401 Unauthorized") << fromAway;
}

// The model asks for two pages on the outside, one over https and one over
// http, then answers once the tool has spoken.
test::ScriptedReply fetchingModel(const test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    bool toolAnswered = false;
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            toolAnswered = toolAnswered || message.value("role", "") == "tool";
    nlohmann::json message { { "role", "assistant" }, { "content", "The pages did not load." } };
    if (!toolAnswered) {
        message["content"] = "";
        message["tool_calls"] = nlohmann::json::array({
            { { "function", { { "name", "web_fetch" }, { "arguments", { { "url", "https://93.184.215.14/notes" } } } } } },
            { { "function", { { "name", "web_fetch" }, { "arguments", { { "url", "http://93.184.215.14/plain" } } } } } },
        });
    }
    nlohmann::json last { { "model", body.is_object() ? body.value("model", "") : "" }, { "message", message }, { "done", true } };
    return { 200, { { "Content-Type", "application/json" } }, last.dump() + "\n" };
}

// The user's proxy, a listener that answers 502 as one with no route
// upstream does: the program's calls to the local model server never reach
// it, its fetches of outside pages all do, and the tool says which proxy
// refused.
TEST_F(GatewayClientsProgram, BehindTheUsersProxyKivsOwnCallsGoStraightAndEveryOutsideOneThroughIt)
{
    test::TestHttpServer proxy;
    for (const char* method : { "GET", "POST", "HEAD", "CONNECT" })
        proxy.reply(method, "*", { 502, { { "Content-Type", "text/plain" } }, "Bad Gateway" });
    s_ollama->handle("POST", "/api/chat", fetchingModel);
    struct Restore {
        ~Restore() { s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." })); }
    } restore;
    const auto proxyURL = proxy.baseUrl();
    RunningProgram program({ { "http_proxy", proxyURL }, { "https_proxy", proxyURL }, { "HTTP_PROXY", proxyURL }, { "HTTPS_PROXY", proxyURL },
                               { "no_proxy", "localhost" } },
        {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto chatURL = "http://127.0.0.1:" + std::to_string(program.port.get()) + "/v1/chat/stream";
    const auto before = s_ollama->requests().size();
    auto chat = post("127.0.0.1", chatURL, R"({"model":"gemma4:26b","messages":[{"role":"user","content":"Look up https://93.184.215.14/notes and http://93.184.215.14/plain for me"}]})");
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;
    EXPECT_THAT(chat.body(), HasSubstr("The pages did not load."));

    std::string seen;
    for (const auto& request : proxy.requests())
        seen += request.method + " " + request.target + "\n";
    EXPECT_THAT(seen, HasSubstr("CONNECT 93.184.215.14:443"));
    EXPECT_THAT(seen, HasSubstr("GET http://93.184.215.14/plain"));
    EXPECT_THAT(seen, Not(testing::ContainsRegex("127\\.0\\.0\\.1|localhost|\\[::1\\]"))) << seen;
    // The model server was asked straight, and heard what the proxy did.
    const auto asked = s_ollama->requests();
    ASSERT_GT(asked.size(), before + 1);
    std::string toolResults;
    for (auto at = before; at < asked.size(); ++at) {
        auto body = nlohmann::json::parse(asked[at].body, nullptr, false);
        if (body.is_object() && body.contains("messages"))
            for (const auto& message : body["messages"])
                if (message.value("role", "") == "tool")
                    toolResults += message.value("content", "") + "\n";
    }
    EXPECT_THAT(toolResults, HasSubstr("through the proxy " + proxyURL + " that https_proxy names")) << toolResults;
    EXPECT_THAT(toolResults, HasSubstr("502")) << toolResults;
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

// The model calls each of `calls` once, then answers once the tools have spoken.
test::ScriptedReply callingModel(const test::ReceivedRequest& request, const nlohmann::json& calls, std::string_view answer)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    bool toolAnswered = false;
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            toolAnswered = toolAnswered || message.value("role", "") == "tool";
    nlohmann::json message { { "role", "assistant" }, { "content", answer } };
    if (!toolAnswered) {
        message["content"] = "";
        message["tool_calls"] = nlohmann::json::array();
        for (const auto& call : calls)
            message["tool_calls"].push_back({ { "function", call } });
    }
    nlohmann::json last { { "model", body.is_object() ? body.value("model", "") : "" }, { "message", message }, { "done", true } };
    return { 200, { { "Content-Type", "application/json" } }, last.dump() + "\n" };
}

// What the program's tools said to the model after `before` requests.
std::string toolMessagesSince(const test::TestHttpServer& ollama, std::size_t before)
{
    const auto asked = ollama.requests();
    std::string said;
    for (auto at = before; at < asked.size(); ++at) {
        auto body = nlohmann::json::parse(asked[at].body, nullptr, false);
        if (body.is_object() && body.contains("messages"))
            for (const auto& message : body["messages"])
                if (message.value("role", "") == "tool")
                    said += message.value("content", "") + "\n";
    }
    return said;
}

// The chat stream's events of one type.
std::vector<nlohmann::json> eventsOf(const std::string& stream, std::string_view type)
{
    std::vector<nlohmann::json> events;
    std::istringstream lines(stream);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("data: "))
            continue;
        auto event = nlohmann::json::parse(line.substr(6), nullptr, false);
        if (event.is_object() && event.value("type", "") == type)
            events.push_back(std::move(event));
    }
    return events;
}

// Behind a proxy that alone resolves names (as most corporate networks'
// do), a page the model asks for is fetched through it by its name, over
// http and over https: Kiv resolves nothing itself, and the proxy is asked
// for the name, never an address Kiv looked up. The https site's authority
// is trusted the way a person trusts their proxy's, through SSL_CERT_FILE.
TEST_F(GatewayClientsProgram, BehindAProxyThatAloneResolvesNamesAPageIsFetchedThroughItByItsName)
{
    constexpr std::string_view madeUp = "pages.kiv-made-up.test";
    constexpr std::string_view madeUpSecure = "secure.kiv-made-up.test";
    test::TestHttpServer site;
    site.reply("GET", "/", { 200, { { "Content-Type", "text/html; charset=utf-8" } }, "<html><body><p>Welcome to the made-up site.</p></body></html>" });
    test::TestHttpServer secureSite(test::Transport::tls);
    secureSite.reply(
        "GET", "/", { 200, { { "Content-Type", "text/html; charset=utf-8" } }, "<html><body><p>Welcome to the made-up secure site.</p></body></html>" });
    test::NameResolvingProxy proxy({ { std::string(madeUp), site.port() }, { std::string(madeUpSecure), secureSite.port() } });
    const nlohmann::json calls = nlohmann::json::array({
        { { "name", "web_fetch" }, { "arguments", { { "url", "http://" + std::string(madeUp) + "/" } } } },
        { { "name", "web_fetch" }, { "arguments", { { "url", "https://" + std::string(madeUpSecure) + "/" } } } },
    });
    s_ollama->handle("POST", "/api/chat", [calls](const test::ReceivedRequest& request) { return callingModel(request, calls, "Here is the page."); });
    struct Restore {
        ~Restore() { s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." })); }
    } restore;
    RunningProgram program(
        { { "http_proxy", proxy.url() }, { "https_proxy", proxy.url() }, { "no_proxy", "localhost" }, { "SSL_CERT_FILE", secureSite.caFile() } }, {},
        "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto before = s_ollama->requests().size();
    auto chat = post("127.0.0.1", "http://127.0.0.1:" + std::to_string(program.port.get()) + "/v1/chat/stream",
        R"({"model":"gemma4:26b","messages":[{"role":"user","content":"Look up http://pages.kiv-made-up.test/ and https://secure.kiv-made-up.test/ for me"}]})");
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;

    const auto said = toolMessagesSince(*s_ollama, before);
    EXPECT_THAT(said, HasSubstr("Welcome to the made-up site.")) << said;
    EXPECT_THAT(said, HasSubstr("Welcome to the made-up secure site.")) << said;
    EXPECT_THAT(said, Not(HasSubstr("could not resolve"))) << said;
    const auto asked = proxy.requestLines();
    EXPECT_THAT(asked, HasSubstr("GET http://" + std::string(madeUp) + "/ HTTP/1.1")) << asked;
    EXPECT_THAT(asked, HasSubstr("CONNECT " + std::string(madeUpSecure) + ":443 HTTP/1.1")) << asked;
    ASSERT_EQ(secureSite.requests().size(), 1u) << "the page came through the tunnel";
    EXPECT_EQ(secureSite.requests()[0].header("Host").value_or(""), madeUpSecure);
}

// A model that writes its call's arguments as something other than an
// object (an array, text that is no JSON) has the call refused on the chat
// road in the words MCP refuses it with, naming what it sent; the tool
// never runs with no arguments in their place.
TEST_F(GatewayClientsProgram, ACallWhoseArgumentsAreNoObjectFinishesAsAnErrorNamingThem)
{
    const nlohmann::json calls = nlohmann::json::array({
        { { "name", "canvas_read" }, { "arguments", nlohmann::json::array({ "pending" }) } },
        { { "name", "canvas_read" }, { "arguments", "pending, please" } },
    });
    s_ollama->handle("POST", "/api/chat", [calls](const test::ReceivedRequest& request) { return callingModel(request, calls, "I could not read it."); });
    struct Restore {
        ~Restore() { s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." })); }
    } restore;
    RunningProgram program({}, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto before = s_ollama->requests().size();
    auto chat = post("127.0.0.1", "http://127.0.0.1:" + std::to_string(program.port.get()) + "/v1/chat/stream",
        R"({"model":"gemma4:26b","messages":[{"role":"user","content":"Read the canvas and tell me what is on it."}]})");
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;

    const auto finished = eventsOf(chat.body(), "tool_finish");
    ASSERT_EQ(finished.size(), 2u) << chat.body();
    const std::vector<std::string> sent { R"(["pending"])", "pending, please" };
    for (std::size_t at = 0; at < finished.size(); ++at) {
        SCOPED_TRACE(sent[at]);
        EXPECT_EQ(finished[at].value("name", ""), "canvas_read");
        EXPECT_EQ(finished[at]["isError"], true) << finished[at];
        EXPECT_THAT(finished[at].dump(), HasSubstr("arguments must be an object of the tool's named arguments, got ")) << finished[at];
        const auto quoted = nlohmann::json(sent[at]).dump();
        EXPECT_THAT(finished[at].dump(), HasSubstr(quoted.substr(1, quoted.size() - 2))) << finished[at];
    }
    const auto said = toolMessagesSince(*s_ollama, before);
    EXPECT_THAT(said, HasSubstr(R"(got array: ["pending"])")) << said;
    EXPECT_THAT(said, HasSubstr("got text that is not JSON: pending, please")) << said;
}

// Behind a proxy that refuses every tunnel (as squid answers 502 when it
// cannot go on), a drawing and a picture are each one failed call that
// names the proxy, after one CONNECT to the picture service, not one for
// each of the drawing's pictures and tries.
TEST_F(GatewayClientsProgram, BehindAProxyThatRefusesEveryTunnelAPictureCallFailsOnceNamingTheProxy)
{
    test::TestHttpServer proxy;
    for (const char* method : { "GET", "POST", "CONNECT" })
        proxy.reply(method, "*", { 502, { { "Content-Type", "text/plain" } }, "Bad Gateway" });
    const nlohmann::json calls = nlohmann::json::array({
        { { "name", "bloom_drawing" }, { "arguments", nlohmann::json::object() } },
        { { "name", "generate_image" }, { "arguments", { { "prompt", "a cat asleep on a windowsill" } } } },
    });
    s_ollama->handle("POST", "/api/chat", [calls](const test::ReceivedRequest& request) { return callingModel(request, calls, "No pictures today."); });
    struct Restore {
        ~Restore() { s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." })); }
    } restore;
    const auto proxyURL = proxy.baseUrl();
    RunningProgram program({ { "http_proxy", proxyURL }, { "https_proxy", proxyURL }, { "no_proxy", "localhost" } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const auto started = std::chrono::steady_clock::now();
    auto chat = post("127.0.0.1", "http://127.0.0.1:" + std::to_string(program.port.get()) + "/v1/chat/stream",
        R"({"model":"gemma4:26b","messages":[{"role":"user","content":"Please use a tool to draw me a picture of a cat."}]})");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;

    std::map<std::string, nlohmann::json> finished;
    for (auto& event : eventsOf(chat.body(), "tool_finish"))
        finished[event.value("name", "")] = event;
    for (const char* tool : { "bloom_drawing", "generate_image" }) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(finished.contains(tool)) << chat.body();
        EXPECT_EQ(finished[tool]["isError"], true) << finished[tool];
        EXPECT_THAT(finished[tool].value("error", ""), HasSubstr("the proxy " + proxyURL + " that https_proxy names")) << finished[tool];
        EXPECT_THAT(finished[tool].value("error", ""), HasSubstr("502")) << finished[tool];
    }
    std::size_t tunnels = 0;
    for (const auto& request : proxy.requests())
        tunnels += request.method == "CONNECT" && request.target == "image.pollinations.ai:443" ? 1 : 0;
    EXPECT_EQ(tunnels, 1u) << "the picture service was asked again after the proxy refused it";
    std::printf("[ note ] the two picture calls' turn took %lld ms\n", static_cast<long long>(took.count()));
}

} // namespace
} // namespace kiv::gatewayclients

namespace kiv::gatewayclients {
namespace {

// Behind the user's proxy, whatever it answers instead of a page (502 with
// its own page, 407 asking for credentials, a CONNECT-only proxy's 403 for
// a plain http:// request) is a failed call naming the proxy and its status,
// on http and https alike; a name that resolves to this computer is refused
// before the proxy is asked, as its address would be.
TEST_F(GatewayClientsProgram, BehindAProxyThatAnswersInsteadOfThePageEachFetchFailsNamingTheProxyAndItsStatus)
{
    struct Case {
        const char* name;
        test::ScriptedReply plain;
        test::ScriptedReply tunnel;
        std::vector<std::string> saidForPlain;
        std::vector<std::string> saidForTunnel;
    };
    const test::ScriptedReply askingForCredentials { 407,
        { { "Proxy-Authenticate", "Basic realm=\"office\"" }, { "Content-Type", "text/html" } }, "<html>sign in first</html>" };
    const std::vector<Case> cases {
        // squid's own page, which says it is squid's (and carries Vary, as squid's pages do).
        { "answering 502", { 502, { { "Content-Type", "text/html" }, { "Server", "squid/5.7" }, { "X-Squid-Error", "ERR_CONNECT_FAIL 111" },
                                      { "Vary", "Accept-Language" } },
                               "<html>proxy refused</html>" },
            { 502, {}, "" }, { "that http_proxy names answered HTTP 502 Bad Gateway instead of fetching http://example.com/" },
            { "that https_proxy names: the proxy refused to connect to it (HTTP 502 Bad Gateway to CONNECT)" } },
        { "asking for credentials", askingForCredentials, askingForCredentials,
            { "that http_proxy names asks for credentials (HTTP 407 Proxy Authentication Required) before it fetches http://example.com/",
                "as http://user:password@host:port" },
            { "that https_proxy names asks for credentials (HTTP 407 Proxy Authentication Required to CONNECT)", "as http://user:password@host:port" } },
        // A 403 that says nothing of who sent it: a proxy that allows only
        // CONNECT, or a server's behind a proxy that leaves out Via.
        { "allowing only CONNECT", { 403, {}, "" }, { 403, {}, "" },
            { "HTTP 403 Forbidden came back for http://example.com/ through the proxy", "from the server or from the proxy" },
            { "(HTTP 403 Forbidden to CONNECT)" } },
    };
    char thisComputer[256] {};
    ASSERT_EQ(::gethostname(thisComputer, sizeof thisComputer - 1), 0);
    const nlohmann::json calls = nlohmann::json::array({
        { { "name", "web_fetch" }, { "arguments", { { "url", "http://example.com/" } } } },
        { { "name", "web_fetch" }, { "arguments", { { "url", "https://example.com/" } } } },
        { { "name", "web_fetch" }, { "arguments", { { "url", "http://" + std::string(thisComputer) + ":9/" } } } },
    });
    s_ollama->handle("POST", "/api/chat", [calls](const test::ReceivedRequest& request) { return callingModel(request, calls, "The page did not load."); });
    struct Restore {
        ~Restore() { s_ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Nothing is on it yet." })); }
    } restore;
    const bool resolvesHere = ::gethostbyname(thisComputer) != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHttpServer proxy;
        for (const char* method : { "GET", "HEAD" })
            proxy.reply(method, "*", c.plain);
        proxy.reply("CONNECT", "*", c.tunnel);
        const auto proxyURL = proxy.baseUrl();
        RunningProgram program({ { "http_proxy", proxyURL }, { "https_proxy", proxyURL }, { "no_proxy", "localhost" } }, {}, "{}");
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        auto chat = post("127.0.0.1", "http://127.0.0.1:" + std::to_string(program.port.get()) + "/v1/chat/stream",
            R"({"model":"gemma4:26b","messages":[{"role":"user","content":"Look up http://example.com/ for me, over https too."}]})");
        EXPECT_EQ(chat.status(), "HTTP/1.1 200 OK") << chat.output;

        const auto finished = eventsOf(chat.body(), "tool_finish");
        ASSERT_EQ(finished.size(), 3u) << chat.body();
        for (const auto& event : finished)
            EXPECT_EQ(event["isError"], true) << event;
        // The three run side by side; each is told by the address it names.
        std::string plain, tunnel, here;
        for (const auto& event : finished) {
            const auto error = event.value("error", "");
            auto& slot = error.find("https://example.com") != std::string::npos ? tunnel
                : error.find("http://example.com") != std::string::npos          ? plain
                                                                                 : here;
            slot = error;
        }
        for (const auto& said : c.saidForPlain)
            EXPECT_THAT(plain, HasSubstr(said)) << plain;
        EXPECT_THAT(plain, HasSubstr("the proxy " + proxyURL)) << plain;
        EXPECT_THAT(plain, Not(HasSubstr("proxy refused</html>"))) << "the proxy's page is not the page";
        for (const auto& said : c.saidForTunnel)
            EXPECT_THAT(tunnel, HasSubstr(said)) << tunnel;
        EXPECT_THAT(tunnel, HasSubstr("the proxy " + proxyURL)) << tunnel;
        if (resolvesHere) {
            EXPECT_THAT(here, HasSubstr("Blocked: " + std::string(thisComputer) + " resolves to private IP")) << here;
        }
        for (const auto& request : proxy.requests())
            EXPECT_THAT(request.target, Not(HasSubstr(thisComputer))) << "a name of this computer reached the proxy";
    }
}

} // namespace
} // namespace kiv::gatewayclients
