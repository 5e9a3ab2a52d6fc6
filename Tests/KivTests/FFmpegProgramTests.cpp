// "Kiv" run without a window, with the real ffmpeg: a caller holding the
// gateway token cannot make the ffmpeg route read, make or change a file
// outside its scratch folder, however the path is quoted or escaped, and a
// plain edit still runs.

#include "KivProgram.h"
#include "KivBase/Base64.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

namespace kiv {
namespace {

using testing::HasSubstr;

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

FFmpegAnswer runFFmpeg(int port, const nlohmann::json& args, const std::string& input)
{
    const std::string body = nlohmann::json {
        { "args", args }, { "inputBase64", base::base64Encode(input) }, { "inputExtension", "png" }, { "outputExtension", "png" } }.dump();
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

} // namespace
} // namespace kiv
