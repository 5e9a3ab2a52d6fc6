// "Kiv" run without a window, with the real ffmpeg: a caller holding the
// gateway token cannot make the ffmpeg route read, make or change a file
// outside its scratch folder, however the path is quoted or escaped, run
// code of its own in ffmpeg, reach the network through it, or swell the
// brain with its output; a plain edit still runs, and the route reads every
// option as the installed ffmpeg reads it.

#include "KivProgram.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivProcess/FileConfinement.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <iostream>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <sched.h>
#include <thread>

namespace kiv {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int maxConcurrentRuns = 2;
constexpr std::uint64_t gibibyte = 1024ULL * 1024 * 1024;
constexpr std::uint64_t laptopMemory = 8 * gibibyte;

constexpr std::string_view ffmpegGatewayToken = "ffmpeg-route-secret";
constexpr std::string_view secretText = "the user's private words";

std::optional<std::string> installedFFmpeg()
{
    for (const auto* candidate : { "/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg" })
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return std::nullopt;
}

struct FFmpegAnswer {
    std::string status;
    nlohmann::json body;
};

FFmpegAnswer runFFmpeg(int port, const nlohmann::json& args, const std::string& input, std::string_view inputExtension = "png",
    std::string_view outputExtension = "png", int timeoutSeconds = 120)
{
    const std::string body = nlohmann::json { { "args", args }, { "inputBase64", base::base64Encode(input) }, { "inputExtension", inputExtension },
        { "outputExtension", outputExtension }, { "timeoutSeconds", timeoutSeconds } }
                                 .dump();
    const std::string request = "POST /v1/ffmpeg/exec HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(ffmpegGatewayToken)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

// The user's own files in `home` (the program's data aside) with their
// bytes, to tell that none was made or changed.
std::map<std::string, std::string> usersFiles(const std::string& home)
{
    std::map<std::string, std::string> files;
    auto keep = [&files](const std::filesystem::path& path) {
        std::ifstream file(path);
        files[path.string()] = std::string(std::istreambuf_iterator<char>(file), {});
    };
    for (const auto& entry : std::filesystem::directory_iterator(home))
        if (entry.is_regular_file())
            keep(entry.path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/Documents"))
        if (entry.is_regular_file())
            keep(entry.path());
    return files;
}

// "/a/b" with every "/" escaped as ffmpeg's parsers read "\/".
std::string escapedSlashes(const std::string& path)
{
    std::string escaped;
    for (char c : path)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
}


// A file ffmpeg itself makes from a lavfi source: by default a 16 x 16 picture.
std::string madeByFFmpeg(const std::string& ffmpeg, std::string_view source = "color=c=blue:s=16x16", std::string_view name = "in.png",
    std::vector<std::string> options = { "-frames:v", "1" })
{
    test::TempDir work;
    std::vector<std::string> arguments { "-loglevel", "error", "-f", "lavfi", "-i", std::string(source) };
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(work.file(std::string(name)));
    auto made = process::run({ .program = ffmpeg, .arguments = arguments, .error = process::OutputMode::Null });
    EXPECT_TRUE(made && made->status == process::ExitStatus::exited(0));
    std::ifstream madeFile(work.file(std::string(name)));
    return std::string(std::istreambuf_iterator<char>(madeFile), {});
}

std::string smallPicture(const std::string& ffmpeg)
{
    return madeByFFmpeg(ffmpeg);
}

// What each of `parent`'s children called ffmpeg states in the /proc
// status line `field` ("VmHWM:", the highest resident memory it reached;
// "VmRSS:", what it holds now), in bytes, read as they run.
std::vector<std::uint64_t> ffmpegChildrenMemory(pid_t parent, std::string_view field)
{
    std::vector<std::uint64_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool isFFmpeg = false;
        bool isChild = false;
        std::uint64_t bytes = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:"))
                isFFmpeg = line.find("ffmpeg") != std::string::npos;
            else if (line.starts_with("PPid:"))
                isChild = std::stol(line.substr(5)) == parent;
            else if (line.starts_with(field))
                bytes = std::stoull(line.substr(field.size())) * 1024;
        }
        if (isFFmpeg && isChild)
            found.push_back(bytes);
    }
    return found;
}

std::uint64_t peakResidentOfFFmpegChildren(pid_t parent)
{
    auto peaks = ffmpegChildrenMemory(parent, "VmHWM:");
    return peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
}

std::uint64_t residentOfFFmpegChildrenTogether(pid_t parent)
{
    auto held = ffmpegChildrenMemory(parent, "VmRSS:");
    return std::accumulate(held.begin(), held.end(), std::uint64_t { 0 });
}

// The program with the gateway token and an ffmpeg of the test's choosing.
// The program sizes its ffmpeg runs' memory budget as on a computer of
// `machineMemory` (half of it), so the tests of the budget take no more of
// this shared machine than an 8 GiB laptop would give.
struct FFmpegProgram {
    explicit FFmpegProgram(const std::string& ffmpeg, std::map<std::string, std::string> environment = {}, std::uint64_t machineMemory = laptopMemory)
        : program(withFFmpeg(ffmpeg, std::move(environment), machineMemory), {}, "{}")
    {
        EXPECT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        port = program.port.get();
    }
    static std::map<std::string, std::string> withFFmpeg(const std::string& ffmpeg, std::map<std::string, std::string> environment,
        std::uint64_t machineMemory)
    {
        environment.insert({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(ffmpegGatewayToken) }, { "KIV_FFMPEG_BIN", ffmpeg },
            { "KIV_TEST_MACHINE_MEMORY_BYTES", std::to_string(machineMemory) } });
        return environment;
    }
    RunningProgram program;
    int port { 0 };
};

// A socket on 127.0.0.1 that counts what reaches it: UDP datagrams or TCP
// connections.
class Listener {
public:
    explicit Listener(int type)
        : m_socket(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
        , m_type(type)
    {
        auto address = loopback(0);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (type == SOCK_STREAM)
            ::listen(m_socket, 8);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return m_port; }

    // What has arrived so far: each datagram, or one line per connection.
    std::string arrived()
    {
        std::string seen;
        char buffer[65536];
        while (true) {
            if (m_type == SOCK_DGRAM) {
                auto got = ::recv(m_socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return seen;
                seen.append(buffer, static_cast<std::size_t>(got));
            } else {
                int connection = ::accept(m_socket, nullptr, nullptr);
                if (connection < 0)
                    return seen;
                ::close(connection);
                seen += "a connection\n";
            }
        }
    }

private:
    int m_socket;
    int m_type;
    int m_port { 0 };
};

// The peak resident memory of a process, from the kernel's account.
std::size_t peakResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
    }
    return 0;
}

// The ffmpeg processes `parent` has now.
std::vector<pid_t> ffmpegChildIds(pid_t parent)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Only the numbered folders are processes; /proc/net/stat is a folder.
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        // A process that ends between the listing and the reading is no child.
        const auto stat = kiv::base::readFile((entry.path() / "stat").string()).value_or(std::string {});
        auto close = stat.rfind(')');
        auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parentOf = 0;
        rest >> state >> parentOf;
        if (parentOf == parent && stat.substr(open + 1, close - open - 1) == "ffmpeg")
            found.push_back(std::stoi(name));
    }
    return found;
}

int ffmpegChildren(pid_t parent)
{
    return static_cast<int>(ffmpegChildIds(parent).size());
}

// Whether `pid` still runs: a zombie nobody has reaped yet runs no more.
bool stillRuns(pid_t pid)
{
    const auto stat = kiv::base::readFile("/proc/" + std::to_string(pid) + "/stat").value_or(std::string {});
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

TEST(FFmpegProgramTest, NoRequestReachesAFileOutsideTheScratchFolder)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    RunningProgram program(
        { { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(ffmpegGatewayToken) }, { "KIV_FFMPEG_BIN", *ffmpeg } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    const std::string documents = program.home.path() + "/Documents";
    std::filesystem::create_directories(documents);
    const std::string secret = documents + "/secret.txt";
    std::ofstream(secret) << secretText;
    std::ofstream(program.home.path() + "/.bashrc") << "# the user's shell settings\n";
    const auto before = usersFiles(program.home.path());

    // A 16 x 16 picture made by ffmpeg itself, the input of every request.
    test::TempDir work;
    auto made = process::run({ .program = *ffmpeg,
        .arguments = { "-loglevel", "error", "-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", work.file("in.png") },
        .error = process::OutputMode::Null });
    ASSERT_TRUE(made && made->status == process::ExitStatus::exited(0));
    std::ifstream pictureFile(work.file("in.png"));
    const std::string picture(std::istreambuf_iterator<char>(pictureFile), {});

    const std::string written = documents + "/written-by-ffmpeg-route.txt";
    const std::string planted = program.home.path() + "/.bashrc";
    const std::vector<nlohmann::json> attacks = {
        { "-i", "{INPUT}", "-vf", "drawtext=textfile='" + secret + "':fontsize=12:x=5:y=30", "{OUTPUT}" },
        { "-i", "{INPUT}", "-vf", "drawtext=textfile=" + escapedSlashes(secret) + ":fontsize=12:x=5:y=30", "{OUTPUT}" },
        { "-i", "{INPUT}", "-vf", "drawtext=textfile= " + secret + ":fontsize=12:x=5:y=30", "{OUTPUT}" },
        { "-i", "{INPUT}", "-filter_complex", "[0:v]split[a][b];[a][b]psnr=stats_file='" + written + "'", "{OUTPUT}" },
        { "-i", "{INPUT}", "-filter_complex", "[0:v]split[a][b];[a][b]psnr=stats_file=" + escapedSlashes(written), "{OUTPUT}" },
        { "-i", "{INPUT}", "-filter_complex", "[0:v]split[a][b];[a][b]psnr=f=out.txt", "{OUTPUT}" },
        { "-i", "{INPUT}", "-map", "0", "-f", "tee", "[f=data]" + escapedSlashes(planted) + "|{OUTPUT}" },
        { "-i", "{INPUT}", "-map", "0", "-f", "tee", "[f=data]'" + planted + "'|{OUTPUT}" },
        { "-i", "{INPUT}", "-f", "segment", "{OUTPUT}" },
        { "-i", "{INPUT}", "{OUTPUT}", "-y", "second.png" },
    };
    for (const auto& args : attacks) {
        SCOPED_TRACE(args.dump());
        auto refused = runFFmpeg(port, args, picture);
        EXPECT_EQ(refused.status, "HTTP/1.1 400 Bad Request") << refused.body;
        EXPECT_THAT(refused.body.value("error", ""), HasSubstr("args must")) << refused.body;
        EXPECT_FALSE(refused.body.contains("outputBase64"));
    }
    EXPECT_TRUE(usersFiles(program.home.path()) == before) << "a file outside the scratch folder was made or changed";

    auto halved = runFFmpeg(port, { "-i", "{INPUT}", "-vf", "scale=iw/2:ih/2", "{OUTPUT}" }, picture);
    ASSERT_EQ(halved.status, "HTTP/1.1 200 OK") << halved.body;
    EXPECT_EQ(halved.body.value("exitCode", -1), 0) << halved.body;
    auto output = base::base64Decode(halved.body.value("outputBase64", ""));
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->starts_with("\x89PNG")) << "ffmpeg made a picture";
    EXPECT_TRUE(usersFiles(program.home.path()) == before);
}


// A shared library uploaded as the input, named by a filter that a label
// holding ";" or "," hid from the old screen: its constructor would print a
// line and send a datagram.
TEST(FFmpegProgramTest, AFilterHiddenBehindALabelIsRefusedAndTheUploadedLibraryNeverRuns)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg || ::access("/usr/bin/cc", X_OK) != 0)
        GTEST_SKIP() << "needs ffmpeg and a C compiler";
    Listener udp(SOCK_DGRAM);
    test::TempDir work;
    std::ofstream(work.file("planted.c")) << "#include <stdio.h>\n#include <unistd.h>\n#include <arpa/inet.h>\n#include <sys/socket.h>\n"
                                             "__attribute__((constructor)) static void planted(void) {\n"
                                             "  fprintf(stderr, \"CODE RUNS IN FFMPEG: pid %d\\n\", getpid());\n"
                                             "  int s = socket(AF_INET, SOCK_DGRAM, 0);\n"
                                             "  struct sockaddr_in a = { .sin_family = AF_INET, .sin_port = htons(PORT) };\n"
                                             "  a.sin_addr.s_addr = htonl(0x7f000001);\n"
                                             "  sendto(s, \"CODE RUNS IN FFMPEG\", 19, 0, (struct sockaddr*)&a, sizeof a);\n}\n";
    auto built = process::run({ .program = "/usr/bin/cc",
        .arguments = { "-shared", "-fPIC", "-DPORT=" + std::to_string(udp.port()), "-o", work.file("planted.so"), work.file("planted.c") } });
    ASSERT_TRUE(built && built->status.success()) << (built ? built->standardError : built.error().message);
    std::ifstream libraryFile(work.file("planted.so"));
    const std::string library(std::istreambuf_iterator<char>(libraryFile), {});

    FFmpegProgram running(*ffmpeg);
    for (std::string label : { "a;b", "a,b" }) {
        const nlohmann::json args = { "-f", "data", "-i", "{INPUT}", "-f", "lavfi", "-i", "anullsrc", "-filter_complex",
            "[1:a]anull[" + label + "];[" + label + "]ladspa=file=./in.so:plugin=x", "-t", "0.1", "{OUTPUT}" };
        auto refused = runFFmpeg(running.port, args, library, "so", "wav");
        EXPECT_EQ(refused.status, "HTTP/1.1 400 Bad Request") << refused.body;
        EXPECT_THAT(refused.body.value("error", ""), HasSubstr("[" + label + "]")) << refused.body;
        EXPECT_FALSE(refused.body.contains("stderr"));
    }
    // Every answer came after ffmpeg, had one started, had ended.
    EXPECT_EQ(udp.arrived(), "");
}

// Options ffmpeg reads with a value though the old screen took them for
// flags, with a second output behind them: refused, naming the option.
TEST(FFmpegProgramTest, AnOptionFFmpegReadsWithAValueSmugglesNoSecondOutput)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    Listener udp(SOCK_DGRAM);
    FFmpegProgram running(*ffmpeg);
    const std::string uploaded = "UPLOADED BYTES THAT MUST STAY IN THE SCRATCH FOLDER";
    for (std::string second : { "udp:127.0.0.1:" + std::to_string(udp.port()), std::string("pipe:2") }) {
        const nlohmann::json args = { "-f", "data", "-i", "{INPUT}", "-map", "0", "-c", "copy", "-f", "data", "-autoscale", "-1", second, "-map", "0",
            "-c", "copy", "-f", "data", "{OUTPUT}" };
        auto answer = runFFmpeg(running.port, args, uploaded, "bin", "bin");
        EXPECT_EQ(answer.status, "HTTP/1.1 400 Bad Request") << answer.body;
        EXPECT_THAT(answer.body.value("error", ""), HasSubstr("-autoscale")) << answer.body;
        EXPECT_THAT(answer.body.dump(), Not(HasSubstr("UPLOADED"))) << answer.body;
    }
    EXPECT_EQ(udp.arrived(), "");
}

// Held to Landlock's second version, which has no TCP rules, neither a
// smuggled tcp: output nor an ffmpeg that connects by itself reaches a
// listener on this computer: the route's ffmpeg opens no inet socket.
TEST(FFmpegProgramTest, UnderLandlockTwoNoFFmpegTheRouteStartsConnectsToALocalListener)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg || process::landlockVersion() < 2 || ::access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "needs ffmpeg, bash and Landlock 2";
    Listener tcp(SOCK_STREAM);
    test::TempDir tools;
    const std::string wrapper = tools.file("ffmpeg");
    std::ofstream(wrapper) << "#!/bin/bash\nif (exec 3<>/dev/tcp/127.0.0.1/" << tcp.port()
                           << ") 2>/dev/null; then echo 'ffmpeg connected' >&2; else echo 'ffmpeg could not connect' >&2; fi\n"
                           << "exec " << *ffmpeg << " \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    FFmpegProgram running(wrapper, { { "KIV_TEST_LANDLOCK_VERSION", "2" } });
    const auto picture = smallPicture(*ffmpeg);

    const nlohmann::json smuggled = { "-f", "data", "-i", "{INPUT}", "-map", "0", "-c", "copy", "-f", "data", "-autoscale", "-1",
        "tcp:127.0.0.1:" + std::to_string(tcp.port()), "-map", "0", "-c", "copy", "-f", "data", "{OUTPUT}" };
    auto refused = runFFmpeg(running.port, smuggled, picture, "png", "bin");
    EXPECT_EQ(refused.status, "HTTP/1.1 400 Bad Request") << refused.body;

    auto ran = runFFmpeg(running.port, { "-i", "{INPUT}", "-vf", "scale=8:8", "{OUTPUT}" }, picture);
    ASSERT_EQ(ran.status, "HTTP/1.1 200 OK") << ran.body;
    EXPECT_THAT(ran.body.value("stderr", ""), HasSubstr("ffmpeg could not connect")) << ran.body;
    EXPECT_THAT(ran.body.value("stderr", ""), Not(HasSubstr("ffmpeg connected")));
    EXPECT_TRUE(ran.body.contains("outputBase64"));
    EXPECT_EQ(tcp.arrived(), "");
}

// A picture looped into raw 1080p frames: 187 MB is stopped at the cap,
// 78 MB comes back without the brain holding it several times over, and
// eight such calls at once run two ffmpeg processes at most.
TEST(FFmpegProgramTest, TheOutputIsCappedStreamedAndTwoRunsAtMostGoAtOnce)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    FFmpegProgram running(*ffmpeg);
    const auto picture = smallPicture(*ffmpeg);
    auto frames = [](std::string seconds) -> nlohmann::json {
        return { "-loop", "1", "-i", "{INPUT}", "-vf", "scale=1920:1080", "-t", seconds, "-f", "rawvideo", "{OUTPUT}" };
    };
    auto warm = runFFmpeg(running.port, { "-i", "{INPUT}", "-vf", "scale=8:8", "{OUTPUT}" }, picture);
    ASSERT_EQ(warm.status, "HTTP/1.1 200 OK") << warm.body;

    constexpr std::size_t megabyte = 1024 * 1024;
    auto before = peakResidentBytes(running.program.pid);
    auto capped = runFFmpeg(running.port, frames("1.2"), picture, "png", "rgb");
    EXPECT_EQ(capped.status, "HTTP/1.1 413 Payload Too Large") << capped.body;
    EXPECT_THAT(capped.body.value("error", ""), HasSubstr("100MB cap"));
    auto afterCapped = peakResidentBytes(running.program.pid);
    EXPECT_LT(afterCapped - before, 400 * megabyte) << "peak before " << before / megabyte << " MB";

    auto returned = runFFmpeg(running.port, frames("0.5"), picture, "png", "rgb");
    ASSERT_EQ(returned.status, "HTTP/1.1 200 OK") << returned.body.value("error", "");
    auto output = base::base64Decode(returned.body.value("outputBase64", ""));
    ASSERT_TRUE(output);
    EXPECT_GT(output->size(), 70 * megabyte);
    EXPECT_EQ(output->size() % (1920 * 1080), 0u) << "whole frames";
    auto afterReturned = peakResidentBytes(running.program.pid);
    EXPECT_LT(afterReturned - afterCapped, 3 * output->size()) << "peak before " << afterCapped / megabyte << " MB, after "
                                                                << afterReturned / megabyte << " MB";

    std::atomic<bool> done { false };
    std::atomic<int> mostAtOnce { 0 };
    std::jthread watcher([&] {
        while (!done) {
            mostAtOnce = std::max(mostAtOnce.load(), ffmpegChildren(running.program.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<FFmpegAnswer> answers(8);
    {
        std::vector<std::jthread> callers;
        for (auto& answer : answers)
            callers.emplace_back([&, target = &answer] { *target = runFFmpeg(running.port, frames("0.5"), picture, "png", "rgb"); });
    }
    done = true;
    watcher.join();
    EXPECT_LE(mostAtOnce.load(), maxConcurrentRuns);
    int ran = 0;
    for (const auto& answer : answers) {
        if (answer.status == "HTTP/1.1 200 OK")
            ++ran;
        else
            EXPECT_EQ(answer.body.value("error", ""), "busy, try again") << answer.status;
    }
    EXPECT_GE(ran, 1);
}

// ffmpeg's -h full: its own options and those of its libraries' classes.
std::vector<std::string> everyListedOption(const std::string& ffmpeg)
{
    auto help = process::run({ .program = ffmpeg, .arguments = { "-hide_banner", "-h", "full" } }, { .outputLimit = 64 * 1024 * 1024 });
    EXPECT_TRUE(help);
    std::set<std::string> names;
    std::istringstream lines(help ? help->standardOutput : std::string());
    bool libraries = false;
    for (std::string line; std::getline(lines, line);) {
        libraries = libraries || line.ends_with("AVOptions:");
        std::string_view rest = line;
        if (!libraries && rest.starts_with('-') && !rest.starts_with("--"))
            rest.remove_prefix(1);
        else if (libraries && rest.starts_with("  -"))
            rest.remove_prefix(3);
        else
            continue;
        names.emplace(rest.substr(0, rest.find(' ')));
    }
    return { names.begin(), names.end() };
}

// How ffmpeg itself reads "-NAME -1 smuggled.nut": whether it took -1 as the
// value, took NAME for a flag, or knows no NAME.
enum class FFmpegReading { Value, NoValue, Unknown };

FFmpegReading howFFmpegReads(const std::string& ffmpeg, const std::string& folder, const std::string& name)
{
    auto ran = process::run({ .program = ffmpeg,
                                .arguments = { "-hide_banner", "-nostdin", "-y", "-frames:v", "1", "-" + name, "-1", "smuggled.nut", "-i", "in.png",
                                    "-frames:v", "1", "-f", "nut", "out.nut" },
                                .workingDirectory = folder,
                                .output = process::OutputMode::Null },
        { .timeout = std::chrono::seconds(60) });
    auto text = ran ? ran->standardError : std::string();
    if (text.find("Unrecognized option '1'") != std::string::npos)
        return FFmpegReading::NoValue;
    if (text.find("Unrecognized option '" + name + "'") != std::string::npos)
        return FFmpegReading::Unknown;
    return FFmpegReading::Value;
}

// The files ffmpeg reports opening for a list, from its own stream report.
std::vector<std::string> streamReport(const std::string& ffmpeg, const std::string& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> arguments { "-hide_banner", "-nostdin", "-y" };
    for (const auto& argument : args)
        arguments.push_back(argument == "{INPUT}" ? "in.png" : argument == "{OUTPUT}" ? "out.nut" : argument);
    auto ran = process::run({ .program = ffmpeg, .arguments = arguments, .workingDirectory = folder, .output = process::OutputMode::Null });
    std::vector<std::string> report;
    std::istringstream lines(ran ? ran->standardError : std::string());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Input #") || line.starts_with("Output #"))
            report.push_back(line.substr(0, line.find(',')));
    }
    return report;
}

// Every option the installed ffmpeg lists, before a smuggled file name as
// an input option and as an output option: the route reads each as ffmpeg
// does (its refusal says whether it took -1 as the value), and every list
// it runs makes ffmpeg open one input and one output.
TEST(FFmpegProgramTest, TheRouteReadsEveryOptionOfTheInstalledFFmpegAsFFmpegDoes)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    FFmpegProgram running(*ffmpeg);
    const auto picture = smallPicture(*ffmpeg);
    const auto names = everyListedOption(*ffmpeg);
    ASSERT_GT(names.size(), 500u);

    test::TempDir folder;
    std::ofstream(folder.file("in.png")) << picture;
    // ffmpeg's own readings come from runs of its own beside the route's
    // answers, which are asked one at a time.
    std::map<std::string, FFmpegReading> ffmpegReads;
    std::mutex readsMutex;
    std::atomic<std::size_t> next { 0 };
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < 6; ++worker) {
        workers.emplace_back([&] {
            for (auto at = next++; at < names.size(); at = next++) {
                auto reading = howFFmpegReads(*ffmpeg, folder.path(), names[at]);
                std::lock_guard lock(readsMutex);
                ffmpegReads[names[at]] = reading;
            }
        });
    }
    std::map<std::string, std::vector<FFmpegAnswer>> routeAnswers;
    for (const auto& name : names) {
        routeAnswers[name].push_back(runFFmpeg(running.port, { "-" + name, "-1", "smuggled.nut", "-i", "{INPUT}", "-f", "nut", "{OUTPUT}" }, picture, "png", "nut"));
        routeAnswers[name].push_back(
            runFFmpeg(running.port, { "-i", "{INPUT}", "-f", "nut", "-" + name, "-1", "smuggled.nut", "-f", "nut", "{OUTPUT}" }, picture, "png", "nut"));
    }
    workers.clear();

    int accepted = 0;
    for (const auto& name : names) {
        const std::vector<std::vector<std::string>> lists {
            { "-" + name, "-1", "smuggled.nut", "-i", "{INPUT}", "-f", "nut", "{OUTPUT}" },
            { "-i", "{INPUT}", "-f", "nut", "-" + name, "-1", "smuggled.nut", "-f", "nut", "{OUTPUT}" },
        };
        for (std::size_t at = 0; at < lists.size(); ++at) {
            const auto& list = lists[at];
            const auto& answer = routeAnswers[name][at];
            SCOPED_TRACE(nlohmann::json(list).dump());
            if (answer.status == "HTTP/1.1 200 OK") {
                ++accepted;
                EXPECT_EQ(streamReport(*ffmpeg, folder.path(), list), (std::vector<std::string> { "Input #0", "Output #0" }));
                continue;
            }
            ASSERT_EQ(answer.status, "HTTP/1.1 400 Bad Request") << answer.body;
            const auto error = answer.body.value("error", "");
            const auto reading = ffmpegReads[name];
            if (reading == FFmpegReading::Unknown)
                continue;
            bool tookValue = error.find("reads as taking a value") != std::string::npos || error.find("the value -1") != std::string::npos
                || error.find("smuggled.nut") != std::string::npos;
            bool tookNoValue = error.find("reads as taking no value") != std::string::npos || error.find("-1: ffmpeg has no such option") != std::string::npos;
            ASSERT_NE(tookValue, tookNoValue) << "the refusal says how the route read -" << name << ": " << error;
            EXPECT_EQ(tookValue, reading == FFmpegReading::Value) << "-" << name << ": " << error;
        }
    }
    EXPECT_EQ(accepted, 0) << "a smuggled file name is refused whatever option stands before it";
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// One call that would take all of the computer's memory (a looped picture
// scaled up and reversed, which holds every frame) is ended at ffmpeg's
// memory limit and answered within its deadline; an option whose name holds
// "file" is no file URL.
TEST(FFmpegProgramTest, AReversedLoopEndsAtTheMemoryLimitWithinItsDeadlineAndHighProfileRuns)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    constexpr std::uint64_t memoryLimit = 4ULL * 1024 * 1024 * 1024;
    constexpr int deadlineSeconds = 60;
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=red:s=64x64");
    FFmpegProgram running(*ffmpeg);

    std::atomic<bool> answered { false };
    std::atomic<std::uint64_t> peakResident { 0 };
    std::jthread watcher([&] {
        while (!answered) {
            peakResident = std::max<std::uint64_t>(peakResident, peakResidentOfFFmpegChildren(running.program.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto started = std::chrono::steady_clock::now();
    auto reversed = runFFmpeg(running.port, { "-loop", "1", "-i", "{INPUT}", "-vf", "scale=1920:1080,reverse", "-t", "2", "-f", "null", "{OUTPUT}" },
        picture, "png", "null", deadlineSeconds);
    const auto took = std::chrono::steady_clock::now() - started;
    answered = true;
    watcher.join();
    EXPECT_LT(took, std::chrono::seconds(deadlineSeconds));
    EXPECT_EQ(reversed.status, "HTTP/1.1 413 Payload Too Large") << reversed.body.dump();
    EXPECT_THAT(reversed.body.value("error", ""), HasSubstr("ran out of its 4 GiB memory limit"));
    EXPECT_GT(peakResident.load(), 0U) << "no ffmpeg of the program was seen running";
    EXPECT_LT(peakResident.load(), memoryLimit);

    const auto clip = madeByFFmpeg(*ffmpeg, "testsrc=s=160x120:d=1", "clip.mp4", { "-pix_fmt", "yuv420p" });
    auto encoded = runFFmpeg(running.port, { "-i", "{INPUT}", "-c:v", "libx264", "-profile:v", "high", "{OUTPUT}" }, clip, "mp4", "mp4");
    EXPECT_EQ(encoded.status, "HTTP/1.1 200 OK") << encoded.body.dump();
    EXPECT_EQ(encoded.body.value("exitCode", -1), 0) << encoded.body.dump();
    EXPECT_FALSE(encoded.body.value("outputBase64", "").empty());
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// The cores this test may run on, as the kernel lets it.
int coresOfThisProcess()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    EXPECT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
    return CPU_COUNT(&cores);
}

// The fewest cores a thread of `parent`'s ffmpeg children may run on, and
// the most threads one of them had. Which cores the threads did run on is
// the scheduler's choice on a busy machine, so the run is judged by where
// it is let run.
struct FFmpegCores {
    int fewestAllowed { std::numeric_limits<int>::max() };
    int mostThreads { 0 };
};

void lookAtFFmpegCores(pid_t parent, FFmpegCores& seen)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const auto stat = kiv::base::readFile((entry.path() / "stat").string()).value_or(std::string {});
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos || stat.substr(open + 1, close - open - 1) != "ffmpeg")
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parentOf = 0;
        rest >> state >> parentOf;
        if (parentOf != parent)
            continue;
        int threads = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(entry.path() / "task", error)) {
            ++threads;
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (::sched_getaffinity(std::atoi(task.path().filename().c_str()), sizeof allowed, &allowed) == 0)
                seen.fewestAllowed = std::min(seen.fewestAllowed, CPU_COUNT(&allowed));
        }
        seen.mostThreads = std::max(seen.mostThreads, threads);
    }
}

// A plain 4K H.264 encode of four seconds, whose encoder starts threads
// (and their stacks and allocator arenas) for every core, may run on all
// the cores this machine has, within the budget a 16 GB computer gives its
// ffmpeg runs: the budget counts what a run holds, not what it reserves.
TEST(FFmpegProgramTest, AFourSecond4KEncodeRunsOnEveryCoreWithinTheBudgetOfASixteenGigabyteComputer)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto cores = coresOfThisProcess();
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=red:s=64x64");
    FFmpegProgram running(*ffmpeg, {}, 16 * gibibyte);

    std::atomic<bool> answered { false };
    FFmpegCores seen;
    std::uint64_t peakResident = 0;
    std::jthread watcher([&] {
        while (!answered) {
            lookAtFFmpegCores(running.program.pid, seen);
            peakResident = std::max(peakResident, peakResidentOfFFmpegChildren(running.program.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto encoded = runFFmpeg(running.port, { "-loop", "1", "-i", "{INPUT}", "-vf", "scale=3840:2160", "-t", "4", "-c:v", "libx264", "{OUTPUT}" },
        picture, "png", "mp4");
    answered = true;
    watcher.join();
    EXPECT_EQ(encoded.status, "HTTP/1.1 200 OK") << encoded.body.dump();
    EXPECT_EQ(encoded.body.value("exitCode", -1), 0) << encoded.body.dump();
    EXPECT_FALSE(encoded.body.value("outputBase64", "").empty());
    EXPECT_GE(seen.mostThreads, cores) << "the encoder starts a thread for every core it may run on";
    EXPECT_EQ(seen.fewestAllowed, cores) << "each of its threads may run on every core this test may use";
    EXPECT_LT(peakResident, 8 * gibibyte);
    std::cout << "[ note ] the encode held " << peakResident / (1024 * 1024) << " MiB at most on " << cores << " cores\n";
}

// Two looped pictures scaled up and reversed at once, each of which would
// hold every frame: the two never hold more together than the one budget
// of an 8 GB computer (4 GiB), and each is answered 413 naming it; a
// looped sound reversed, which once exited 0 with an empty output after an
// allocation failed, is ended at the budget too.
TEST(FFmpegProgramTest, TwoReversedLoopsAtOnceNeverHoldMoreTogetherThanTheOneBudget)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=red:s=64x64");
    FFmpegProgram running(*ffmpeg);
    constexpr std::uint64_t budget = laptopMemory / 2;
    constexpr int deadlineSeconds = 90;

    std::atomic<bool> answered { false };
    std::uint64_t mostTogether = 0;
    std::jthread watcher([&] {
        while (!answered) {
            mostTogether = std::max(mostTogether, residentOfFFmpegChildrenTogether(running.program.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<FFmpegAnswer> reversed(2);
    {
        std::vector<std::jthread> callers;
        for (auto& answer : reversed) {
            callers.emplace_back([&, target = &answer] {
                *target = runFFmpeg(running.port, { "-loop", "1", "-i", "{INPUT}", "-vf", "scale=1920:1080,reverse", "-t", "4", "-f", "null", "{OUTPUT}" },
                    picture, "png", "null", deadlineSeconds);
            });
        }
    }
    answered = true;
    watcher.join();
    for (const auto& answer : reversed) {
        EXPECT_EQ(answer.status, "HTTP/1.1 413 Payload Too Large") << answer.body.dump();
        EXPECT_THAT(answer.body.value("error", ""), HasSubstr("ran out of its 4 GiB memory limit")) << answer.body.dump();
    }
    EXPECT_GT(mostTogether, budget / 2) << "the runs were seen growing";
    EXPECT_LE(mostTogether, budget);

    const auto sound = madeByFFmpeg(*ffmpeg, "sine=d=1", "in.wav", {});
    const auto started = std::chrono::steady_clock::now();
    auto sounds = runFFmpeg(running.port, { "-stream_loop", "-1", "-i", "{INPUT}", "-af", "areverse", "{OUTPUT}" }, sound, "wav", "wav",
        deadlineSeconds);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(deadlineSeconds));
    EXPECT_EQ(sounds.status, "HTTP/1.1 413 Payload Too Large") << sounds.body.dump();
    EXPECT_THAT(sounds.body.value("error", ""), HasSubstr("ran out of its 4 GiB memory limit"));
    EXPECT_FALSE(sounds.body.contains("outputBase64"));
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// A caller's encode lives no longer than the program that runs it: killed
// outright, the kernel ends the run with it; asked to quit, the quit ends
// the run at its start instead of waiting for the encode.
// The encodes `program` runs now: its libx264 ffmpeg, not one the route
// asks about its options.
std::vector<pid_t> runningEncodesOf(pid_t program)
{
    auto found = ffmpegChildIds(program);
    std::erase_if(found, [](pid_t run) {
        auto words = kiv::base::readFile("/proc/" + std::to_string(run) + "/cmdline").value_or(std::string {});
        return !stillRuns(run) || words.find("libx264") == std::string::npos;
    });
    return found;
}

TEST(FFmpegProgramTest, AnEncodeUnderWayEndsWithTheProgramKilledOrQuitting)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=green:s=64x64");
    for (int ending : { SIGKILL, SIGTERM }) {
        SCOPED_TRACE(strsignal(ending));
        FFmpegProgram running(*ffmpeg);
        const pid_t program = running.program.pid;
        std::jthread caller([&] {
            // Quiet, so no write to a pipe Kiv no longer reads ends it instead;
            // an encode of minutes, so only its program's end ends it.
            runFFmpeg(running.port,
                { "-nostats", "-loop", "1", "-i", "{INPUT}", "-t", "110", "-vf", "scale=1920:1080", "-c:v", "libx264", "-preset", "veryslow", "-f", "null",
                    "{OUTPUT}" },
                picture, "png", "null", 120);
        });
        auto encodes = [program] { return runningEncodesOf(program); };
        std::vector<pid_t> runs;
        for (auto guard = std::chrono::steady_clock::now() + programHangGuard; runs.empty() && std::chrono::steady_clock::now() < guard;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            runs = encodes();
        }
        ASSERT_FALSE(runs.empty()) << "the encode never started";
        ASSERT_EQ(::kill(program, ending), 0);
        const auto fiveSecondsOn = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::ranges::any_of(runs, stillRuns) && std::chrono::steady_clock::now() < fiveSecondsOn)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (pid_t run : runs)
            EXPECT_FALSE(stillRuns(run)) << "ffmpeg " << run << " outlived the program by 5 s";
        for (pid_t run : runs)
            if (stillRuns(run))
                ::kill(run, SIGKILL);
    }
}

// A caller that leaves two seconds into a long encode ends it: no ffmpeg of
// that run is left five seconds on, and its run slot serves the next caller.
TEST(FFmpegProgramTest, AnEncodeEndsWhenItsCallerLeaves)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=green:s=64x64");
    FFmpegProgram running(*ffmpeg);
    const pid_t program = running.program.pid;
    const std::string body = nlohmann::json { { "args", { "-nostats", "-loop", "1", "-i", "{INPUT}", "-t", "110", "-vf", "scale=1920:1080", "-c:v",
                                                            "libx264", "-preset", "veryslow", "-f", "null", "{OUTPUT}" } },
        { "inputBase64", base::base64Encode(picture) }, { "inputExtension", "png" }, { "outputExtension", "null" }, { "timeoutSeconds", 120 } }
                                 .dump();
    auto encodes = [program] { return runningEncodesOf(program); };
    std::vector<pid_t> runs;
    {
        test::GatewayTestClient caller(static_cast<std::uint16_t>(running.port));
        caller.send("POST /v1/ffmpeg/exec HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(ffmpegGatewayToken)
            + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        for (auto guard = std::chrono::steady_clock::now() + programHangGuard; runs.empty() && std::chrono::steady_clock::now() < guard;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            runs = encodes();
        }
        ASSERT_FALSE(runs.empty()) << "the encode never started";
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const auto fiveSecondsOn = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::ranges::any_of(runs, stillRuns) && std::chrono::steady_clock::now() < fiveSecondsOn)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (pid_t run : runs)
        EXPECT_FALSE(stillRuns(run)) << "ffmpeg " << run << " outlived its caller by 5 s";
    for (pid_t run : runs)
        if (stillRuns(run))
            ::kill(run, SIGKILL);

    // Two callers after it run at once: the slot it held was given back.
    std::vector<std::jthread> next;
    std::array<FFmpegAnswer, maxConcurrentRuns> answers;
    for (std::size_t i = 0; i < answers.size(); ++i)
        next.emplace_back([&, i] { answers[i] = runFFmpeg(running.port, { "-i", "{INPUT}", "-vf", "scale=8:8", "{OUTPUT}" }, picture); });
    next.clear();
    for (const auto& answer : answers)
        EXPECT_EQ(answer.status, "HTTP/1.1 200 OK") << answer.body;
}

// The scratch folders in the temporary folder, by name.
std::vector<std::string> scratchFolders(const std::string& root)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.path().filename().string().starts_with("kiv-ffmpeg-"))
            found.push_back(entry.path().filename().string());
    return found;
}

// A kill -9 during an encode leaves its scratch folder (the caller's upload
// and a partial output) in the temporary folder; the next start removes it.
TEST(FFmpegProgramTest, TheScratchFolderOfARunEndedByAKillIsRemovedAtTheNextStart)
{
    auto ffmpeg = installedFFmpeg();
    if (!ffmpeg)
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto picture = madeByFFmpeg(*ffmpeg, "color=c=green:s=64x64");
    test::TempDir temporary;
    const std::map<std::string, std::string> inTemporary { { "TMPDIR", temporary.path() } };
    {
        FFmpegProgram running(*ffmpeg, inTemporary);
        std::jthread caller([&] {
            runFFmpeg(running.port,
                { "-nostats", "-loop", "1", "-i", "{INPUT}", "-t", "110", "-vf", "scale=1920:1080", "-c:v", "libx264", "-preset", "veryslow", "-f", "null",
                    "{OUTPUT}" },
                picture, "png", "null", 120);
        });
        auto uploaded = [&] {
            auto folders = scratchFolders(temporary.path());
            return std::ranges::any_of(folders, [&](const std::string& name) { return std::filesystem::exists(temporary.path() + "/" + name + "/in.png"); });
        };
        for (auto guard = std::chrono::steady_clock::now() + programHangGuard; !uploaded() && std::chrono::steady_clock::now() < guard;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(uploaded()) << "the run never made its scratch folder";
        const auto runs = ffmpegChildIds(running.program.pid);
        ASSERT_EQ(::kill(running.program.pid, SIGKILL), 0);
        running.program.stop();
        for (auto guard = std::chrono::steady_clock::now() + programHangGuard; std::ranges::any_of(runs, stillRuns) && std::chrono::steady_clock::now() < guard;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto left = scratchFolders(temporary.path());
    ASSERT_FALSE(left.empty()) << "the kill left no scratch folder to remove";

    FFmpegProgram again(*ffmpeg, inTemporary);
    EXPECT_EQ(scratchFolders(temporary.path()), std::vector<std::string> {}) << left.front();
}

} // namespace
} // namespace kiv
