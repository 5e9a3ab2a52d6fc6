// The pure rules of the companion, speech and ffmpeg routes.

#include "KivBrain/Routes/FFmpegArgumentScreen.h"
#include "KivBrain/Routes/FFmpegRoutes.h"
#include "KivBrain/Routes/SpeechRoutes.h"

#include <gtest/gtest.h>

namespace kiv::brain {
namespace {

TEST(WalkieTalkieTextTest, DropsControlCharactersButKeepsTabsAndLineBreaks)
{
    EXPECT_EQ(sanitizedWalkieTalkieText("a\x1b" "b\tc\nd\n"), "ab\tc\nd");
    EXPECT_EQ(sanitizedWalkieTalkieText("\xC2\x85x\x7F"), "x");
    EXPECT_EQ(sanitizedWalkieTalkieText("caf\xC3\xA9 \xE2\x80\x8B"), "caf\xC3\xA9 \xE2\x80\x8B");
    EXPECT_EQ(sanitizedWalkieTalkieText(""), "");
}

TEST(SpeechRouteTest, ReadsSpeedAndAgentAsDocumented)
{
    struct Case {
        const char* body;
        float speed;
        const char* agent;
    };
    for (const auto& example : std::initializer_list<Case> {
             { R"({"text":"hi","speed":3})", 1.5f, "vello" },
             { R"({"text":"hi","speed":0})", 0.7f, "vello" },
             { R"({"text":"hi","speed":"fast","agentId":"  "})", 1.0f, "vello" },
             { R"({"text":"hi","agentID":"x"})", 1.0f, "x" },
             { R"({"text":"hi","agent":"x","agentId":"y"})", 1.0f, "y" },
         }) {
        float speed = 0;
        std::string agent;
        SpeechSlots slots;
        slots.synthesize = [&](const std::string&, const std::string& who, float rate) {
            speed = rate;
            agent = who;
            return std::optional<std::string>(std::string(44, 'w'));
        };
        auto answer = ttsSynthesisResponse(example.body, slots);
        EXPECT_NE(answer.find("503"), std::string::npos) << "a header-only WAV counts as no audio";
        EXPECT_FLOAT_EQ(speed, example.speed) << example.body;
        EXPECT_EQ(agent, example.agent) << example.body;
    }
}

TEST(SpeechRouteTest, SpeaksAtMostFourThousandCharactersAndRefusesUnspeakableText)
{
    std::string spoken;
    SpeechSlots slots;
    slots.cleanForSpeech = [](const std::string& text) { return text == "**" ? std::string() : text; };
    slots.synthesize = [&spoken](const std::string& text, const std::string&, float) {
        spoken = text;
        return std::optional<std::string>(std::string(100, 'w'));
    };
    ttsSynthesisResponse(R"({"text":")" + std::string(5000, 'a') + R"("})", slots);
    EXPECT_EQ(spoken.size(), 4000u);
    EXPECT_NE(ttsSynthesisResponse(R"({"text":"**"})", slots).find("text has no speakable content"), std::string::npos);
    EXPECT_NE(ttsSynthesisResponse("", slots).find("body required"), std::string::npos);
    EXPECT_NE(ttsSynthesisResponse("[1]", slots).find("body must be a JSON object"), std::string::npos);
    EXPECT_NE(ttsSynthesisResponse("{", slots).find("invalid JSON: "), std::string::npos);
}

TEST(FFmpegRulesTest, ArgumentsNamingFilesOutsideTheScratchFolder)
{
    for (auto refused : { "/etc/hosts", "~/x", "file:a", "subtitles=/f.srt", "concat:a|/b", "x,~y", "a;/b", "http://h/x" })
        EXPECT_TRUE(namesAbsolutePathOrFileURL(refused)) << refused;
    for (auto allowed : { "30000/1001", "scale=640:-1", "out.gif", "a/b" })
        EXPECT_FALSE(namesAbsolutePathOrFileURL(allowed)) << allowed;
}

TEST(FFmpegRulesTest, TheSecondScreenRefusesWhatCouldReachAnotherFileAndLetsPlainEditsRun)
{
    using Args = std::vector<std::string>;
    const std::vector<Args> allowed {
        { "-i", "{INPUT}", "-vf", "scale=iw/2:-1,drawtext=text=Kiv:fontsize=12:x=5:y=30", "-r", "30000/1001", "-c:v", "libx264", "{OUTPUT}" },
        { "-y", "-nostats", "-ss", "00:00:01", "-i", "{INPUT}", "-an", "-frames:v", "1", "{OUTPUT}" },
        { "-f", "lavfi", "-i", "color=c=red:s=8x8", "-i", "{INPUT}", "-filter_complex", "[0:v][1:v]overlay", "{OUTPUT}" },
    };
    for (const auto& args : allowed)
        EXPECT_EQ(ffmpegArgumentRefusal(args, "png"), std::nullopt) << args[3];
    struct Refused {
        Args args;
        const char* because;
    };
    const std::vector<Refused> refused {
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile='x'", "{OUTPUT}" }, "quotes or backslashes" },
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile=\\/etc\\/passwd", "{OUTPUT}" }, "quotes or backslashes" },
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile= /etc/passwd", "{OUTPUT}" }, "absolute paths" },
        { { "-i", "{INPUT}", "-f", "tee", "[f=data]/home/u/.bashrc|{OUTPUT}" }, "absolute paths" },
        { { "-i", "{INPUT}", "-vf", "drawtext=textfile=in.txt", "{OUTPUT}" }, "drawtext's textfile" },
        { { "-i", "{INPUT}", "-vf", "drawtext@t=fontsize=9:fontfile=in.ttf", "{OUTPUT}" }, "drawtext's fontfile" },
        { { "-i", "{INPUT}", "-vf", "drawtext=in.ttf", "{OUTPUT}" }, "by name" },
        { { "-i", "{INPUT}", "-lavfi", "[0:v]split[a][b];[a][b]psnr=f=stats.log", "{OUTPUT}" }, "psnr's f" },
        { { "-i", "{INPUT}", "-af", "ladspa=file=./in:plugin=x", "{OUTPUT}" }, "the filter ladspa" },
        { { "-i", "{INPUT}", "-vf", "sendcmd=f=in.txt,drawtext=text=x", "{OUTPUT}" }, "the filter sendcmd" },
        { { "-i", "{INPUT}", "-vf", "movie=in.png", "{OUTPUT}" }, "the filter movie" },
        { { "-i", "{INPUT}", "-filter_complex_script", "in.txt", "{OUTPUT}" }, "-filter_complex_script" },
        { { "-i", "{INPUT}", "-progress", "p.txt", "{OUTPUT}" }, "-progress" },
        { { "-protocol_whitelist", "file,http", "-i", "{INPUT}", "{OUTPUT}" }, "-protocol_whitelist" },
        { { "-f", "concat", "-safe", "0", "-i", "{INPUT}", "{OUTPUT}" }, "the format concat" },
        { { "-f", "x11grab", "-i", ":0", "-attach", "{INPUT}", "{OUTPUT}" }, "the format x11grab" },
        { { "-i", "{INPUT}", "-f", "segment", "{OUTPUT}" }, "the format segment" },
        { { "-i", "{INPUT}", "{OUTPUT}", "-y", "second.png" }, "one output" },
        { { "-i", "{INPUT}", "-map", "0", "{OUTPUT}", "-" }, "one output" },
        { { "-i", "{INPUT}", "-shortest", "other.png", "{OUTPUT}" }, "one output" },
        { { "-i", "{INPUT}", "--", "{OUTPUT}" }, "'--'" },
        { { "-f", "lavfi", "-i", "color", "-vf", "subtitles={INPUT}", "{OUTPUT}" }, "{INPUT} as the value of -i" },
    };
    for (const auto& [args, because] : refused) {
        auto refusal = ffmpegArgumentRefusal(args, "png");
        ASSERT_TRUE(refusal) << because;
        EXPECT_NE(refusal->find(because), std::string::npos) << *refusal;
    }
    EXPECT_NE(ffmpegArgumentRefusal({ "-i", "{INPUT}", "{OUTPUT}" }, "m3u8").value_or("").find("outputExtension"), std::string::npos);

    auto limited = withInputsLimited({ "-f", "lavfi", "-i", "color", "-i", "{INPUT}", "{OUTPUT}" });
    ASSERT_EQ(limited.size(), 15u);
    EXPECT_EQ((std::vector<std::string>(limited.begin() + 2, limited.begin() + 7)),
        (std::vector<std::string> { "-protocol_whitelist", "file,pipe", "-format_whitelist", limited[5], "-i" }));
    EXPECT_EQ(limited[5].find("hls"), std::string::npos);
    EXPECT_EQ(limited[12], "-i");
}

TEST(FFmpegRulesTest, TimeoutIsClampedAndRequestsAreCheckedInOrder)
{
    EXPECT_EQ(ffmpegTimeoutSeconds(std::nullopt), 30);
    EXPECT_EQ(ffmpegTimeoutSeconds(0), 1);
    EXPECT_EQ(ffmpegTimeoutSeconds(-5), 1);
    EXPECT_EQ(ffmpegTimeoutSeconds(500), 120);

    std::string binary = "/bin/true";
    auto answer = [&binary](const std::string& body) { return ffmpegExecResponse(body, binary, "/tmp"); };
    EXPECT_NE(ffmpegExecResponse("{}", std::nullopt, "/tmp").find("local_backend_unreachable"), std::string::npos);
    EXPECT_NE(answer("{}").find("expected JSON {args"), std::string::npos);
    auto request = [](const std::string& args, const std::string& extension, const std::string& input) {
        return R"({"args":)" + args + R"(,"inputBase64":")" + input + R"(","inputExtension":")" + extension + R"(","outputExtension":"gif"})";
    };
    EXPECT_NE(answer(request("[]", "mp4", "eA==")).find("args must be non-empty"), std::string::npos);
    for (auto extension : { ".mp4", "mp-4", "abcdefghi", "\xC3\xA9" })
        EXPECT_NE(answer(request(R"(["{INPUT}","{OUTPUT}"])", extension, "eA==")).find("extensions must be"), std::string::npos) << extension;
    EXPECT_NE(answer(request(R"(["{INPUT}","{INPUT}","{OUTPUT}"])", "mp4", "eA==")).find("exactly one {INPUT}"), std::string::npos);
    EXPECT_NE(answer(request(R"(["{INPUT}/..","{OUTPUT}"])", "mp4", "eA==")).find("must not contain '..'"), std::string::npos);
    EXPECT_NE(answer(request(R"(["{INPUT}","{OUTPUT}"])", "mp4", "")).find("inputBase64 must decode"), std::string::npos);
}

} // namespace
} // namespace kiv::brain
