// Time the running program adds to a local chat turn between the model
// server writing the FIRST chunk of its reply and the client reading the
// first token event; the goal is judged on p95 for each local path.
//
// The subject is a whole brain from its composition root (see BenchBrain.h),
// with the program's tools, memory and routes, its local model server a
// stand-in in this process on 127.0.0.1 that answers /api/tags and /api/chat
// as the real server does: streamed NDJSON when asked to stream, one line
// per token, paced as a model writes them; one JSON reply when not. Three
// agents take the three local paths:
//   - tool loop: the default, a chat model that takes tools (the memory
//     tools are always offered);
//   - streamed: a model that takes no tools, answered as one plain stream;
//   - tool-refusing: a model the server answers "does not support tools",
//     so the loop falls back to a plain chat for it.
// A plain socket client posts one turn at a time to /v1/chat/stream.
//
//   cmake --build build/release --target kiv-chat-latency-bench
//   build/release/bench/chat/kiv-chat-latency-bench [--turns N] [--tokens N] [--pace-ms N] 2>/dev/null
// The brain's own log goes to standard error; the report goes to standard
// output: per path p50/p90/p95/p99/max in microseconds, beside it the
// reference (the stand-in's own time from its first chunk to its last), the
// load average and whether p95 meets the goal. The exit status is 1 when
// any turn failed.

#include "KivBenchSupport/BenchBrain.h"
#include "KivBase/Files.h"

#include "KivBase/NlohmannJson.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kDefaultTurns = 60;
constexpr int kMaxTurns = 10000;
constexpr int kDefaultTokens = 8;
constexpr int kDefaultPaceMs = 20;
constexpr int kMaxPaceMs = 1000;
constexpr int kMaxTokens = 1000;
// Bounds a whole turn on the client's side and, on the model server's side, the reading of one
// request.
constexpr auto kTurnTimeout = std::chrono::seconds(10);
// Shared by the three paths together, so a slow first path leaves less time for the others.
constexpr auto kRunTimeLimit = std::chrono::seconds(300);
constexpr auto kGoal = std::chrono::microseconds(5000);
constexpr std::size_t kMaxRequestBytes = 1 << 20;
constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kFinishedConnectionsBeforePrune = 16;
constexpr std::string_view kModel = "gemma4:26b";
constexpr std::string_view kPlainModel = "llava:7b";
constexpr std::string_view kRefusingModel = "phi3:mini";
constexpr std::string_view kEmbeddingModel = "nomic-embed-text:latest";
constexpr std::size_t kEmbeddingDimension = 768;

// Raw steady clock ticks, so that a time fits in an atomic. The model server and the client run in
// one process and read the same clock, which is what makes their difference a latency. The value 0
// is kept to mean "not yet".
std::int64_t nowTicks()
{
    return Clock::now().time_since_epoch().count();
}

// A file descriptor closed when it goes out of scope.
class Socket {
public:
    explicit Socket(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The source is left with -1, so the descriptor is closed once, by its new owner.
    Socket(Socket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Socket& operator=(Socket&& other) noexcept
    {
        // Without this check a self-move would close the descriptor it is about to keep.
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Sends all the bytes or reports false; one send may take only a part, so the loop drops what went
// out and goes on. MSG_NOSIGNAL makes a closed peer an error here instead of a signal that would
// end the process.
bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A signal interrupted the call before anything was sent, so it is simply tried again.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads what is there, waiting up to `deadline`; empty on close, timeout or error.
std::optional<std::string> readSome(int fd, Clock::time_point deadline)
{
    // Rounded down to whole milliseconds, so less than one left counts as expired. The check also
    // keeps a negative timeout from poll, which would take it as "wait without end".
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return std::nullopt;
    pollfd waiting { fd, POLLIN, 0 };
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
    char buffer[kReadChunk];
    auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

// Small writes go out at once. With the delay on, the kernel could hold back a token line to join
// it with later ones, and that wait would count as latency.
void setNoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One piece of an HTTP chunked body: the length in hexadecimal, then the data, so 26 bytes start
// with "1a". Don't pass empty data: a length of 0 marks the end of the body.
std::string chunk(std::string_view data)
{
    char size[32];
    auto end = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
    return std::string(size, end) + "\r\n" + std::string(data) + "\r\n";
}

std::string chatFrame(std::string_view text, bool done)
{
    json frame { { "model", kModel }, { "created_at", "2026-01-01T00:00:00Z" },
        { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
    // Only the closing frame carries a reason and a count. The newline added below ends the
    // record, as NDJSON needs one object per line.
    if (done) {
        frame["done_reason"] = "stop";
        frame["eval_count"] = 1;
    }
    return frame.dump() + "\n";
}

// The local model server as the gateway sees it: the model list and a
// streamed chat reply, one chunk per NDJSON line as the real server sends
// them. Records when it writes the first token line of each reply.
class FakeModelServer {
public:
    FakeModelServer(int tokens, std::chrono::milliseconds pace)
        : m_tokens(tokens)
        , m_pace(pace)
    {
    }
    ~FakeModelServer() { stop(); }

    // Binds to port 0, so the kernel picks a free port, and reads the choice back with
    // getsockname. The socket already listens when the thread starts, so a client may connect as
    // soon as this returns true. baseURL is of use only after that.
    bool start()
    {
        m_listener = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_listener.valid())
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener.fd(), SOMAXCONN) != 0
            || ::getsockname(m_listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
        return true;
    }

    // May be called twice, as main calls it and the destructor does again: the second call finds
    // no thread to join and returns. The same holds when start failed.
    void stop()
    {
        if (!m_acceptor.joinable())
            return;
        // The accept loop sees the request within its 50 ms wait. Once it is joined, no new
        // connection can be added.
        m_acceptor.request_stop();
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        m_connections.clear();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // The time of the first token line written, since the last call to
    // `expect`, in a reply to a request carrying `marker`; 0 when none. The
    // marker keeps any other call the brain makes to the model server out of
    // the measurement.
    std::int64_t firstTokenTicks() const { return m_firstToken.load(); }
    // When the last chunk of that reply was written; 0 when none.
    std::int64_t lastTokenTicks() const { return m_lastToken.load(); }
    // Call this before the turn's request is sent. It also clears both times, so a turn that gets
    // no answer can't pass with the times of the one before.
    void expect(std::string marker)
    {
        std::lock_guard lock(m_mutex);
        m_marker = std::move(marker);
        m_firstToken.store(0);
        m_lastToken.store(0);
    }
    int unknownRequests() const { return m_unknown.load(); }
    int streamedReplies() const { return m_streamedReplies.load(); }
    int wholeReplies() const { return m_wholeReplies.load(); }
    int refusals() const { return m_refusals.load(); }

private:
    // The flag is shared by the entry and its thread and lives on the heap because entries move
    // when the vector grows, which an atomic can't do.
    struct Connection {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptLoop(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            pollfd waiting { m_listener.fd(), POLLIN, 0 };
            // The short timeout is there for the stop request, which poll can't see; a longer one
            // would delay the end of the run by as much.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            Socket peer(::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer.valid())
                continue;
            setNoDelay(peer.fd());
            auto finished = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(m_mutex);
            prune();
            // The socket moves into the thread's function and is closed when that thread ends, so
            // a reply is written in full before the connection goes.
            m_connections.push_back({ std::jthread([this, peer = std::move(peer), finished]() mutable {
                serve(peer.fd());
                // Set as the last step, so whoever joins the thread after seeing the flag waits
                // for next to nothing.
                finished->store(true);
            }),
                finished });
        }
    }

    // The caller holds m_mutex. Erasing an entry joins its thread, so only finished ones go. Below
    // 16 finished entries nothing is done, which keeps the list short without touching it at each
    // accept.
    void prune()
    {
        auto finishedCount = std::count_if(m_connections.begin(), m_connections.end(), [](const Connection& c) { return c.finished->load(); });
        if (static_cast<std::size_t>(finishedCount) < kFinishedConnectionsBeforePrune)
            return;
        std::erase_if(m_connections, [](const Connection& c) { return c.finished->load(); });
    }

    // Answers a single request and returns; the replies say "Connection: close" to match, so each
    // call of the brain comes over a new connection.
    void serve(int fd)
    {
        auto request = readRequest(fd);
        if (!request)
            return;
        auto lineEnd = request->find("\r\n");
        std::string_view line = std::string_view(*request).substr(0, lineEnd);
        // The space after the path is part of the match, so a longer path with the same beginning
        // isn't taken for this one.
        if (line.starts_with("GET /api/tags ")) {
            std::string body = json { { "models",
                                          json::array({ { { "name", kModel }, { "model", kModel } }, { { "name", kPlainModel }, { "model", kPlainModel } },
                                              { { "name", kRefusingModel }, { "model", kRefusingModel } },
                                              { { "name", kEmbeddingModel }, { "model", kEmbeddingModel } } }) } }
                                   .dump();
            sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body);
        } else if (line.starts_with("POST /api/embed ")) {
            answerEmbeddings(fd, request->substr(request->find("\r\n\r\n") + 4));
        } else if (line.starts_with("POST /api/chat ")) {
            // Parsing without exceptions: a body that isn't JSON gives a discarded value, which
            // fails the is_object checks below instead of ending the thread with an exception.
            const auto body = json::parse(request->substr(request->find("\r\n\r\n") + 4), nullptr, false);
            // Only a request that offers tools is refused. The plain chat the brain falls back to
            // has none, so it passes this test and gets a normal reply.
            if (body.is_object() && body.value("model", "") == kRefusingModel && body.contains("tools")) {
                ++m_refusals;
                const std::string refusal = json { { "error", std::string("registry.ollama.ai/library/") + std::string(kRefusingModel) + " does not support tools" } }.dump();
                sendAll(fd,
                    "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(refusal.size())
                        + "\r\nConnection: close\r\n\r\n" + refusal);
                return;
            }
            // Streaming is the default: a request that doesn't mention it, or whose body couldn't
            // be read, gets a stream.
            const bool streamed = !body.is_object() || body.value("stream", true);
            (streamed ? m_streamedReplies : m_wholeReplies)++;
            if (streamed)
                streamChat(fd, isMeasured(*request));
            else
                answerWhole(fd, isMeasured(*request));
        } else {
            // Counted so that the report can show calls this server has no answer for.
            ++m_unknown;
            sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 18\r\nConnection: close\r\n\r\n404 page not found");
        }
    }

    // Looks for the marker in the whole request text. The check for an empty marker comes first
    // because an empty string is found in any text, which would make each request before the first
    // `expect` a measured one.
    bool isMeasured(const std::string& request)
    {
        std::lock_guard lock(m_mutex);
        return !m_marker.empty() && request.find(m_marker) != std::string::npos;
    }

    // Sleeps between tokens but not before the first, so 8 tokens at 20 ms take 7 pauses, about
    // 140 ms. A client that goes away ends the reply early and leaves the last time unset.
    void streamChat(int fd, bool measured)
    {
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
            return;
        for (int index = 0; index < m_tokens; ++index) {
            if (index > 0)
                std::this_thread::sleep_for(m_pace);
            // Built before the time is taken, so making the JSON doesn't count as latency.
            std::string line = chunk(chatFrame("tok" + std::to_string(index) + " ", false));
            if (index == 0 && measured) {
                std::int64_t none = 0;
                // Stores only when the value is still 0. A turn may call the model more than once,
                // and the first token of the first such reply has to stand.
                m_firstToken.compare_exchange_strong(none, nowTicks());
            }
            if (!sendAll(fd, line))
                return;
        }
        // Taken before the closing frame, so the span covers the token lines alone.
        if (measured)
            m_lastToken.store(nowTicks());
        // The closing frame, then the empty chunk that ends the body.
        sendAll(fd, chunk(chatFrame("", true)) + "0\r\n\r\n");
    }

    // One fixed unit vector per input, as the embedding model's dimension.
    static void answerEmbeddings(int fd, const std::string& requestBody)
    {
        const auto body = json::parse(requestBody, nullptr, false);
        const auto input = body.is_object() ? body.value("input", json()) : json();
        // An array gets one vector per element; a single text, or a body that couldn't be read,
        // gets one.
        const std::size_t count = input.is_array() ? input.size() : 1;
        std::vector<double> vector(kEmbeddingDimension, 0.0);
        vector[0] = 1.0;
        const std::string reply
            = json { { "model", kEmbeddingModel }, { "embeddings", json(std::vector<std::vector<double>>(count, vector)) } }.dump();
        sendAll(fd,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(reply.size())
                + "\r\nConnection: close\r\n\r\n" + reply);
    }

    // The reply to a request that asked not to stream: every token in one
    // message, written at once.
    void answerWhole(int fd, bool measured)
    {
        std::string text;
        for (int index = 0; index < m_tokens; ++index)
            text += "tok" + std::to_string(index) + " ";
        std::string body = chatFrame(text, true);
        // Only the first time is set here. The last stays 0, so runPath finds no span for such a
        // turn and leaves it out of the reference.
        if (measured) {
            std::int64_t none = 0;
            m_firstToken.compare_exchange_strong(none, nowTicks());
        }
        sendAll(fd,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
                + "\r\nConnection: close\r\n\r\n" + body);
    }

    // Reads up to the blank line, then as many bytes as Content-Length says. One deadline covers
    // both parts, so a client that sends slowly can't stretch it. Close, timeout and too large a
    // request all give nothing.
    static std::optional<std::string> readRequest(int fd)
    {
        const auto deadline = Clock::now() + kTurnTimeout;
        std::string request;
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
            auto more = readSome(fd, deadline);
            if (!more || request.size() > kMaxRequestBytes)
                return std::nullopt;
            request += *more;
        }
        // Stays 0 when the header is missing, as with a GET, and the body loop below then has
        // nothing to wait for.
        std::size_t length = 0;
        // Header names may come in any case, so the search runs on a lower-case copy. The line
        // break in the searched text ties the match to the start of a line, so a header that
        // merely ends in the same words doesn't match.
        std::string lower = request.substr(0, headerEnd);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
            auto digits = lower.find_first_of("0123456789", at);
            if (digits != std::string::npos)
                std::from_chars(lower.data() + digits, lower.data() + lower.size(), length);
        }
        if (length > kMaxRequestBytes)
            return std::nullopt;
        // The 4 is the blank line's two line breaks: headers of 100 bytes and a length of 50 are
        // complete at 154 bytes.
        while (request.size() < headerEnd + 4 + length) {
            auto more = readSome(fd, deadline);
            if (!more)
                return std::nullopt;
            request += *more;
        }
        return request;
    }

    const int m_tokens;
    const std::chrono::milliseconds m_pace;
    Socket m_listener;
    std::uint16_t m_port { 0 };
    // Written by the connection threads and read by the main thread between turns, hence atomic.
    std::atomic<std::int64_t> m_firstToken { 0 };
    std::atomic<std::int64_t> m_lastToken { 0 };
    std::atomic<int> m_refusals { 0 };
    std::atomic<int> m_unknown { 0 };
    std::atomic<int> m_streamedReplies { 0 };
    std::atomic<int> m_wholeReplies { 0 };
    // Guards m_marker and m_connections; the counters and times need no lock.
    std::mutex m_mutex;
    std::string m_marker;
    std::vector<Connection> m_connections;
    std::jthread m_acceptor;
};

// The defaults describe a failed turn, so runTurn can return early at any step and runPath will
// count it as failed.
struct TurnResult {
    std::optional<std::int64_t> clientFirstToken;
    bool sawDone { false };
};

// One turn over a fresh connection: the time the first token event is read,
// and whether the stream ended with `done`.
TurnResult runTurn(std::uint16_t port, const std::string& request)
{
    TurnResult result;
    Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!client.valid() || ::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return result;
    setNoDelay(client.fd());
    if (!sendAll(client.fd(), request))
        return result;
    // Set once for the whole turn; a stream that keeps trickling can't push it further.
    const auto deadline = Clock::now() + kTurnTimeout;
    std::string stream;
    // The offset just past the last complete event. A read may end in the middle of an event, and
    // that piece stays in `stream` until the rest arrives and its blank line is found.
    std::size_t scanned = 0;
    // Runs until the server closes the connection or the time is up; a `done` event is noted but
    // doesn't end it.
    while (auto more = readSome(client.fd(), deadline)) {
        stream += *more;
        std::size_t end;
        while ((end = stream.find("\n\n", scanned)) != std::string::npos) {
            std::string_view event = std::string_view(stream).substr(scanned, end - scanned);
            scanned = end + 2;
            auto data = event.find("data: ");
            // An event without data, such as a comment line, carries nothing to measure.
            if (data == std::string_view::npos)
                continue;
            auto parsed = json::parse(event.substr(data + 6), nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object())
                continue;
            const auto type = parsed.value("type", std::string());
            // Later tokens leave the time alone. It is taken after the event is parsed, so the
            // client's own parsing of that event is part of the latency.
            if (type == "token" && !result.clientFirstToken)
                result.clientFirstToken = nowTicks();
            if (type == "done")
                result.sawDone = true;
        }
    }
    return result;
}

std::string chatRequest(std::string_view agentId, const std::string& text)
{
    std::string body = json { { "agentId", agentId }, { "messages", json::array({ { { "role", "user" }, { "content", text } } }) } }.dump();
    return "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// The id must equal the `agentId` that chatRequest sends, and the preferred model is what puts the
// agent on its path.
std::string agentFile(std::string_view agentId, std::string_view model)
{
    return json { { "id", agentId }, { "displayName", agentId }, { "description", "" }, { "voice", "v" }, { "preferredModel", model },
        { "personaPrompt", "You help {{USER_NAME}}." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } }
        .dump();
}

// The fallback is for an absent flag only; a flag with a bad value gives nothing, so main can
// refuse it. The first occurrence counts.
std::optional<int> flagValue(int argc, char** argv, std::string_view name, int fallback, int limit)
{
    for (int index = 1; index < argc; ++index) {
        if (argv[index] != name)
            continue;
        int value = 0;
        std::string_view text = index + 1 < argc ? argv[index + 1] : "";
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A missing value was turned into empty text, which from_chars rejects. The check on `end`
        // refuses trailing characters, so "20x" isn't read as 20.
        if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > limit)
            return std::nullopt;
        return value;
    }
    return fallback;
}

// The nearest rank in a sorted list that must not be empty, since size() - 1 would wrap. For 60
// values and 0.95 the index is 0.95 * 59 + 0.5 = 56.55, cut to 56, the 57th smallest.
std::int64_t percentile(const std::vector<std::int64_t>& sorted, double fraction)
{
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// One local path: the agent whose model takes it.
struct BenchPath {
    std::string_view name;
    std::string_view agentId;
    std::string_view model;
};

// main pairs results with these entries by index, so the order here is the order of the report.
constexpr BenchPath kPaths[] = {
    { "tool loop (default)", "bench", kModel },
    { "streamed (no tools)", "bench-plain", kPlainModel },
    { "tool-refusing", "bench-refusing", kRefusingModel },
};

// Both lists are in microseconds and sorted by the time runPath returns. The spans can be fewer
// than the latencies, or none at all.
struct PathResult {
    std::vector<std::int64_t> latencies;
    std::vector<std::int64_t> modelSpans;
    int failed { 0 };
};

PathResult runPath(FakeModelServer& model, std::uint16_t port, const BenchPath& path, int turns, Clock::time_point runDeadline)
{
    PathResult result;
    // The time limit is checked between turns, so a turn under way is finished. Turns that never
    // start are not counted as failed; they only make the sample smaller.
    for (int turn = 0; turn < turns && Clock::now() < runDeadline; ++turn) {
        // The agent and the turn number make the marker unique within a run. It travels in the
        // user's message, which is how the model server recognises the call.
        const std::string marker = "bench turn " + std::string(path.agentId) + " " + std::to_string(turn);
        model.expect(marker);
        auto outcome = runTurn(port, chatRequest(path.agentId, "hello there, " + marker));
        const auto modelFirstToken = model.firstTokenTicks();
        const auto modelLastToken = model.lastTokenTicks();
        // All three are needed: a token at the client, a proper end of the stream and a matching
        // call at the model server. Without the last there is no start to measure from.
        if (!outcome.clientFirstToken || !outcome.sawDone || modelFirstToken == 0) {
            ++result.failed;
            continue;
        }
        result.latencies.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration(*outcome.clientFirstToken - modelFirstToken)).count());
        if (modelLastToken > modelFirstToken)
            result.modelSpans.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration(modelLastToken - modelFirstToken)).count());
    }
    std::sort(result.latencies.begin(), result.latencies.end());
    std::sort(result.modelSpans.begin(), result.modelSpans.end());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for before the values are read, so asking for help works even beside a bad flag.
    for (int index = 1; index < argc; ++index) {
        std::string_view arg = argv[index];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s [--turns N per path (1..%d, default %d)] [--tokens N (1..%d, default %d)] [--pace-ms N (1..%d, default %d)]\n",
                argv[0], kMaxTurns, kDefaultTurns, kMaxTokens, kDefaultTokens, kMaxPaceMs, kDefaultPaceMs);
            return 0;
        }
    }
    auto turns = flagValue(argc, argv, "--turns", kDefaultTurns, kMaxTurns);
    auto tokens = flagValue(argc, argv, "--tokens", kDefaultTokens, kMaxTokens);
    auto pace = flagValue(argc, argv, "--pace-ms", kDefaultPaceMs, kMaxPaceMs);
    if (!turns || !tokens || !pace) {
        std::fprintf(stderr, "--turns takes 1..%d, --tokens 1..%d and --pace-ms 1..%d\n", kMaxTurns, kMaxTokens, kMaxPaceMs);
        // A usage error has its own status, apart from the 1 for a run that failed.
        return 2;
    }

    kiv::test::ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    FakeModelServer model(*tokens, std::chrono::milliseconds(*pace));
    // Must come before the brain is built: the address handed to it below contains the port, which
    // is known only once the server listens.
    if (!model.start()) {
        std::fprintf(stderr, "could not start the stand-in model server on 127.0.0.1\n");
        return 1;
    }
    // Each bench agent prefers the model of its path; the brain loads them
    // from its agents folder at start, as it loads the user's.
    kiv::bench::BenchBrain running({ .ollamaBaseURL = model.baseURL(), .seed = [](const std::string& dataDirectory) {
                                        const std::string agents = dataDirectory + "/agents";
                                        if (!kiv::base::createDirectories(agents)) {
                                            std::fprintf(stderr, "could not make the agents folder under %s\n", dataDirectory.c_str());
                                            std::exit(1);
                                        }
                                        for (const BenchPath& path : kPaths) {
                                            if (!kiv::base::writeFileAtomically(agents + "/" + std::string(path.agentId) + ".json", agentFile(path.agentId, path.model))) {
                                                std::fprintf(stderr, "could not write the agent file under %s\n", agents.c_str());
                                                std::exit(1);
                                            }
                                        }
                                    } });
    const std::uint16_t port = running.port();

    // The time starts here, so the brain's own start doesn't use it up.
    const auto runDeadline = Clock::now() + kRunTimeLimit;
    std::vector<PathResult> results;
    for (const BenchPath& path : kPaths)
        results.push_back(runPath(model, port, path, *turns, runDeadline));
    // The brain is the model server's client, so it stops first, while its calls can still be
    // answered.
    running.brain().stop();
    model.stop();

    std::printf("POST /v1/chat/stream on the brain's own gateway, local model: %d tokens per reply, one every %d ms; model replies %d streamed, "
                "%d whole, %d tool requests refused\n",
        *tokens, *pace, model.streamedReplies(), model.wholeReplies(), model.refusals());
    if (model.unknownRequests() > 0)
        std::printf("%d requests to unknown model-server paths\n", model.unknownRequests());
    double load[3] = {};
    const bool haveLoad = getloadavg(load, 3) == 3;
    std::printf("latency from the model's first chunk to the client's first token event, in us (reference: the model's own first-to-last chunk span)\n");
    bool allMet = true;
    int failed = 0;
    for (std::size_t index = 0; index < results.size(); ++index) {
        const PathResult& result = results[index];
        failed += result.failed;
        // Guards the percentiles and back() below, which need at least one value. A path without
        // any can't meet the goal.
        if (result.latencies.empty()) {
            std::printf("  %-22s no turn produced a token event (%d failed)\n", std::string(kPaths[index].name).c_str(), result.failed);
            allMet = false;
            continue;
        }
        const auto& sorted = result.latencies;
        const auto p95 = percentile(sorted, 0.95);
        // The comparison is strict: a p95 of exactly 5000 us doesn't meet the goal.
        allMet = allMet && p95 < kGoal.count();
        // The last figure is p95 over the goal, so 2500 us prints as 0.50x. A reference of 0 means
        // that no turn had a span.
        std::printf("  %-22s %zu turns, %d failed: p50 %lld  p90 %lld  p95 %lld  p99 %lld  max %lld | reference p50 %lld | p95 goal < %lld: %s (%.2fx)\n",
            std::string(kPaths[index].name).c_str(), sorted.size(), result.failed, static_cast<long long>(percentile(sorted, 0.50)),
            static_cast<long long>(percentile(sorted, 0.90)), static_cast<long long>(p95), static_cast<long long>(percentile(sorted, 0.99)),
            static_cast<long long>(sorted.back()), result.modelSpans.empty() ? 0LL : static_cast<long long>(percentile(result.modelSpans, 0.50)),
            static_cast<long long>(kGoal.count()), p95 < kGoal.count() ? "met" : "NOT met", static_cast<double>(p95) / static_cast<double>(kGoal.count()));
    }
    std::printf("load average %.2f %.2f %.2f; goal on every path: %s\n", haveLoad ? load[0] : 0.0, haveLoad ? load[1] : 0.0, haveLoad ? load[2] : 0.0,
        allMet ? "met" : "NOT met");
    // Missing the goal doesn't change the status; it is told in the report only.
    return failed == 0 ? 0 : 1;
}
