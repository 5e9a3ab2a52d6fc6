// The pure rules of the companion, speech and ffmpeg routes.

#include "KivBrain/Routes/FFmpegArgumentScreen.h"
#include "KivBrain/Routes/FFmpegRoutes.h"
#include "KivBrain/Routes/SpeechRoutes.h"

#include <gtest/gtest.h>

namespace kiv::brain {
namespace {

TEST(WalkieTalkieTextTest, DropsControlCharactersButKeepsTabsAndLineBreaks)
{
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // so an adjoining b would become part of the escape. The line break between c and d stays
    // while the one at the very end goes, so line breaks are kept only inside the text.
    EXPECT_EQ(sanitizedWalkieTalkieText("a\x1b" "b\tc\nd\n"), "ab\tc\nd");
    // C2 85 is U+0085, a control character that takes two bytes in UTF-8, and 7F is DELETE. Both
    // must go whole: dropping only the 85 would leave a stray C2 in front of the x and break the
    // encoding.
    EXPECT_EQ(sanitizedWalkieTalkieText("\xC2\x85x\x7F"), "x");
    // U+200B, the zero-width space, is a format character and not a control character, so it
    // stays, and so does the plain space before it.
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
    // Speeds are held between 0.7 and 1.5: 3 becomes 1.5 and 0 becomes 0.7, while a value that is
    // no number gives 1.0. A blank agentId counts as absent and leaves the default agent, and
    // agentId wins over agent when both are sent.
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
        // The slot notes its arguments before the route judges the audio, so speed and agent can
        // be checked although the answer is a 503. 44 bytes is the length of a plain WAV header
        // with no samples after it.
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
    // Only "**" is cleaned down to nothing, which leads to the refusal below; other text passes
    // unchanged, so the 4000 counted afterwards is the route's own limit.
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
    // "[1]" is valid JSON of the wrong shape and "{" is not JSON at all, and each must get its own
    // message.
    EXPECT_NE(ttsSynthesisResponse("{", slots).find("invalid JSON: "), std::string::npos);
}

TEST(FFmpegRulesTest, ArgumentsNamingFilesOutsideTheScratchFolder)
{
    // A path or URL also counts when it starts after a separator inside a filter or list, such as
    // =, a comma, a semicolon, | or a quote. That is why "a;/b" is refused while "a/b" passes:
    // there the slash only continues a relative name.
    for (auto refused : { "/etc/hosts", "~/x", "file:a", "subtitles=/f.srt", "concat:a|/b", "x,~y", "a;/b", "http://h/x", "concat:x|file:a",
             "movie='file:a'", "subtitles=f=file:a", " file:a" })
        EXPECT_TRUE(namesAbsolutePathOrFileURL(refused)) << refused;
    // A "file" inside a longer scheme-like word is no URL to ffmpeg.
    for (auto allowed : { "30000/1001", "scale=640:-1", "out.gif", "a/b", "-profile:v", "profile:a", "my-file:x", "x.file:y" })
        EXPECT_FALSE(namesAbsolutePathOrFileURL(allowed)) << allowed;
}

TEST(FFmpegRulesTest, TimeoutIsClampedAndRequestsAreCheckedInOrder)
{
    EXPECT_EQ(ffmpegTimeoutSeconds(std::nullopt), 30);
    EXPECT_EQ(ffmpegTimeoutSeconds(0), 1);
    EXPECT_EQ(ffmpegTimeoutSeconds(-5), 1);
    EXPECT_EQ(ffmpegTimeoutSeconds(500), 120);

    std::string binary = "/bin/true";
    FFmpegExec route({ "/tmp", std::nullopt });
    auto answer = [&](const std::string& body) { return route.respond(body, binary); };
    // The body is faulty here too, yet the missing binary is what gets reported, so that check
    // comes before the body is looked at.
    EXPECT_NE(route.respond("{}", std::nullopt).find("local_backend_unreachable"), std::string::npos);
    EXPECT_NE(answer("{}").find("expected JSON {args"), std::string::npos);
    // args is spliced in as raw JSON, so callers pass the text of an array; the other two values
    // land inside quotes.
    auto request = [](const std::string& args, const std::string& extension, const std::string& input) {
        return R"({"args":)" + args + R"(,"inputBase64":")" + input + R"(","inputExtension":")" + extension + R"(","outputExtension":"gif"})";
    };
    EXPECT_NE(answer(request("[]", "mp4", "eA==")).find("args must be non-empty"), std::string::npos);
    // A leading dot, a hyphen, nine letters and a non-ASCII letter are each refused, while mp4
    // passes in the other requests. The input "eA==" decodes to one byte, so it cannot be the
    // cause.
    for (auto extension : { ".mp4", "mp-4", "abcdefghi", "\xC3\xA9" })
        EXPECT_NE(answer(request(R"(["{INPUT}","{OUTPUT}"])", extension, "eA==")).find("extensions must be"), std::string::npos) << extension;
    EXPECT_NE(answer(request(R"(["{INPUT}","{INPUT}","{OUTPUT}"])", "mp4", "eA==")).find("exactly one {INPUT}"), std::string::npos);
    EXPECT_NE(answer(request(R"(["{INPUT}/..","{OUTPUT}"])", "mp4", "eA==")).find("must not contain '..'"), std::string::npos);
    EXPECT_NE(answer(request(R"(["{INPUT}","{OUTPUT}"])", "mp4", "")).find("inputBase64 must decode"), std::string::npos);
}

} // namespace
} // namespace kiv::brain
