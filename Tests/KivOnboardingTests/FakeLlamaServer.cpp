// A stand-in for llama.cpp's llama-server: it takes the server's own
// options, listens on --host and --port, answers GET /health and, for the
// key given with --api-key, POST /embedding, the way the real server does.
// What it answers is read from files in the folder named by --answers at
// each request ("health", "embedding"), so a test can change them while it
// runs; it writes its process id to "pid" there and the last embedding
// request's body to "embedding-request". SIGTERM ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// `host` and `port` hold when no option sets them. `answers` has no usable default: file paths are
// built as answers + "/" + name, so the caller has to pass --answers.
struct Settings {
    std::string host { "127.0.0.1" };
    int port { 8080 };
    std::string key;
    std::string answers;
};

Settings settingsFrom(int argc, char** argv)
{
    Settings settings;
    // The bound leaves room for a value after the name, so an option in last place without one is
    // ignored. Unknown words are passed over one at a time: in "--model x --port 9000", "--model"
    // and "x" match nothing and the port is still read. A repeated option takes its last value.
    for (int index = 1; index + 1 < argc; ++index) {
        std::string_view name = argv[index];
        if (name == "--host")
            settings.host = argv[++index];
        else if (name == "--port")
            settings.port = std::atoi(argv[++index]);
        else if (name == "--api-key")
            settings.key = argv[++index];
        else if (name == "--answers")
            settings.answers = argv[++index];
    }
    return settings;
}

// Only a file that can't be opened gives the fallback; an empty file is sent as an empty body.
std::string readAnswer(const Settings& settings, const char* name, std::string fallback)
{
    std::ifstream file(settings.answers + "/" + name, std::ios::binary);
    if (!file)
        return fallback;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, std::string_view contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

struct Request {
    std::string method;
    std::string target;
    std::string authorization;
    std::string body;
};

// Fails when the peer closes or a read errors before the whole request is in; `serve` then sends
// no reply.
bool readRequest(int connection, Request& request)
{
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    // The blank line may be split between two reads, so the search covers all the data gathered so
    // far, not just the newest piece.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    // Without a Content-Length the body counts as empty, so a plain GET isn't kept waiting for
    // more bytes.
    std::size_t length = 0;
    while (std::getline(head, line)) {
        // getline cuts at '\n' and leaves the '\r'. Left in place it would end the authorization
        // value, and the comparison with the key in `serve` would fail. The last header has none,
        // because the head was cut before it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP, so they are lowered before being compared.
        for (auto& character : name)
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length")
            length = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "authorization")
            request.authorization = value;
    }
    // The reads above may already have taken in part of the body; 4 is the length of the blank
    // line's "\r\n\r\n".
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
        auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void answer(int connection, int status, const std::string& body)
{
    std::string reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Not Found";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::string_view rest = reply;
    // A write may take only part of the reply, so what is left is offered again.
    while (!rest.empty()) {
        auto sent = ::write(connection, rest.data(), rest.size());
        if (sent <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void serve(const Settings& settings, int connection)
{
    Request request;
    if (!readRequest(connection, request))
        return;
    if (request.method == "GET" && request.target == "/health")
        return answer(connection, 200, readAnswer(settings, "health", R"({"status":"ok"})"));
    if (request.method == "POST" && request.target == "/embedding") {
        if (request.authorization != "Bearer " + settings.key)
            return answer(connection, 401, R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})");
        // Recorded before the reply goes out, so a client that has its answer can already read the
        // request here. Requests with a wrong key are not recorded.
        writeFile(settings.answers + "/embedding-request", request.body);
        return answer(connection, 200, readAnswer(settings, "embedding", "[]"));
    }
    answer(connection, 404, R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})");
}

} // namespace

int main(int argc, char** argv)
{
    auto settings = settingsFrom(argc, argv);
    // Written before the port is bound, so the file shows that the process started, not that it
    // accepts connections.
    writeFile(settings.answers + "/pid", std::to_string(::getpid()));
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a restarted server bind the same port while old connections still linger in TIME_WAIT.
    int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    ::inet_pton(AF_INET, settings.host.c_str(), &address.sin_addr);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("llama-server: bind");
        return 1;
    }
    // Connections are served one after another, one request each; later ones wait in the listen
    // queue.
    for (;;) {
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        serve(settings, connection);
        ::close(connection);
    }
}
