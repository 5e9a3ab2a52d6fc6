// The companion, speech, ffmpeg and creations routes of the running brain,
// reached over HTTP with a paired device's token.

#include "KivBase/Base64.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBrain/Routes/SpeechRoutes.h"
#include "KivTestSupport/TempDir.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;

// The verifier in pairedPhone accepts exactly this token, and the header below spells it out
// again, so the two literals must change together. The header carries its own CRLF.
constexpr std::string_view phoneToken = "phone-token";
constexpr std::string_view authorization = "Authorization: Bearer phone-token\r\n";

// Setup for a brain that already trusts the test phone. The verifier is installed first and more
// runs after it, so a test can add to the options or replace the verifier. An empty more is
// skipped, because calling an empty std::function throws.
RunningBrain::Setup pairedPhone(std::function<void(BrainOptions&)> more = {})
{
    return { .adjust = [more](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == phoneToken; };
        if (more)
            more(options);
    } };
}

// Sends the request with the paired phone's header. A test that wants to be turned away calls
// running.request directly and leaves the header out.
HTTPAnswer call(RunningBrain& running, std::string_view method, std::string_view target, std::string_view body = {})
{
    return running.request(method, target, body, authorization);
}

// Parsing without exceptions turns a body that is not JSON into a discarded value, which is no
// object. Such a body and one without an error field both give an empty string, so a mismatch
// shows up as a failed comparison and not as a throw.
std::string errorOf(const HTTPAnswer& answer)
{
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    return body.is_object() ? body.value("error", "") : "";
}

// Counts lines, not occurrences: a line that holds the text twice counts once. The tests use it to
// show that something was logged exactly once or not at all.
std::size_t linesHolding(const RunningBrain& running, const std::string& text)
{
    auto lines = running.log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(PeripheryRoutesTest, CompanionRoutesNeedAToken)
{
    RunningBrain running(pairedPhone());
    EXPECT_EQ(running.request("GET", "/v1/companion/modes").status, 401);
    // The body is a valid speech request, so nothing but the absent token can cause the 401.
    EXPECT_EQ(running.request("POST", "/v1/tts", R"({"text":"hi"})").status, 401);
    EXPECT_EQ(call(running, "GET", "/v1/companion/modes").status, 200);
}

TEST(PeripheryRoutesTest, WalkieTalkieRelayRefusesBadLinesAndAnswersWithoutDesktop)
{
    RunningBrain running(pairedPhone());
    // Builds a valid JSON body of exactly bodySize bytes. The prefix takes 20 bytes and the
    // closing quote and brace take 2, so 65537 gets 65515 letters of padding. A size below 22
    // would wrap the unsigned subtraction.
    auto padded = [](std::size_t bodySize) {
        std::string prefix = R"({"text":"hi","pad":")";
        return prefix + std::string(bodySize - prefix.size() - 2, 'x') + "\"}";
    };
    auto tooLarge = call(running, "POST", "/v1/walkie-talkie/relay", padded(65537));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(errorOf(tooLarge), "walkie-talkie relay body too large");

    // This body is only 8012 bytes, far below the body limit, so the 413 can come only from the
    // limit on the text itself.
    auto tooLong = call(running, "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", std::string(8001, 'a') } }.dump());
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_EQ(errorOf(tooLong), "walkie-talkie relay text too long");

    // Spaces, a tab, a newline and an escape character: control characters count as blank here,
    // just as whitespace does.
    auto blank = call(running, "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", " \t\x1b\n " } }.dump());
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank), "walkie-talkie relay text is required");

    // 65,536 bytes and 8,000 characters still pass; with no desktop they
    // reach the last fallback.
    // Each such failure says its cause and what to do, as every relay failure does.
    auto unavailable = [](const std::string& body) {
        // The default for ok is true, so an answer that lacks the field does not pass as a failure
        // report.
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        return parsed.is_object() && parsed.value("ok", true) == false && parsed.value("error", "") == "desktop_unavailable"
            && parsed.value("cause", "").contains("without its desktop window") && parsed.value("fix", "").contains("with its window");
    };
    EXPECT_TRUE(unavailable(call(running, "POST", "/v1/walkie-talkie/relay", padded(65536)).body));
    auto longest = call(running, "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", std::string(8000, 'a') } }.dump());
    EXPECT_EQ(longest.status, 200);
    EXPECT_TRUE(unavailable(longest.body)) << longest.body;
    EXPECT_TRUE(unavailable(call(running, "POST", "/v1/desktop-mode/enter").body));
    EXPECT_TRUE(running.waitForLog("[DesktopMode] /enter: no walkie-talkie to show — desktop UI not ready"));
    // The level is accepted even with no desktop attached, unlike the relay and enter routes
    // above.
    EXPECT_EQ(call(running, "POST", "/v1/walkie-talkie/level", R"({"level":7})").body, R"({"ok":true})");
}

TEST(PeripheryRoutesTest, RelayReachesTheDesktopAndAnswersItsReply)
{
    // The brain keeps a pointer to this bridge, and the slot writes to relayed. Both are declared
    // before the brain, so they are destroyed after it.
    DesktopModeBridge desktop;
    std::string relayed;
    desktop.updateSlots([&relayed](DesktopModeSlots& slots) {
        slots.relayWalkieTalkieTextAndAwaitReply = [&relayed](const std::string& text, std::optional<TurnID>, std::optional<TurnID>) {
            relayed = text;
            return std::optional(RelayedReply { "Hello from the desk" });
        };
    });
    RunningBrain running(pairedPhone([&desktop](BrainOptions& options) { options.desktopMode = &desktop; }));
    // The relay trims the outer spaces and drops the bell character before the desktop sees the
    // text, while the apostrophe and the inner space stay.
    auto answer = call(running, "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", "  what's up\x07  " } }.dump());
    auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(relayed, "what's up");
    // The same reply has to appear under both spellings of the key.
    EXPECT_EQ(body["assistant_reply"], "Hello from the desk");
    EXPECT_EQ(body["assistantReply"], "Hello from the desk");
    EXPECT_TRUE(body["assistant_id"].is_string());
}

TEST(PeripheryRoutesTest, CompanionModesWithAStaleVersionChangeNothing)
{
    DesktopModeBridge desktop;
    // Counts calls to the model slot, so that a refused request which still switched the model
    // would be noticed.
    int modelChanges = 0;
    desktop.updateSlots([&modelChanges](DesktopModeSlots& slots) { slots.applyLocalModel = [&modelChanges](const std::string&) { ++modelChanges; }; });
    desktop.setZuraziruActive(true); // version 1
    RunningBrain running(pairedPhone([&desktop](BrainOptions& options) { options.desktopMode = &desktop; }));
    auto before = nlohmann::json::parse(call(running, "GET", "/v1/companion/modes").body);
    auto version = before["version"].get<std::int64_t>();

    // One version behind, with two changes in one request. Neither may be applied: the microphone
    // flag stays false and the model slot is not called.
    auto stale = call(running, "PUT", "/v1/companion/modes",
        nlohmann::json { { "version", version - 1 }, { "muteDesktopMic", true }, { "localModel", "qwen2.5:7b" } }.dump());
    EXPECT_EQ(stale.status, 409);
    auto refused = nlohmann::json::parse(stale.body);
    EXPECT_EQ(refused["error"], "version_mismatch");
    EXPECT_EQ(refused["version"], version);
    EXPECT_FALSE(desktop.muteDesktopMic());
    EXPECT_EQ(modelChanges, 0);
    // Without its error field the refusal equals the earlier GET answer, so a client that was
    // refused gets the full current state without asking again.
    refused.erase("error");
    EXPECT_EQ(refused, before);

    auto accepted = call(running, "PUT", "/v1/companion/modes", nlohmann::json { { "version", version }, { "muteDesktopMic", true } }.dump());
    EXPECT_EQ(accepted.status, 200);
    // Exactly one step up from the version read at the start, so the refused request did not
    // advance it either.
    EXPECT_EQ(nlohmann::json::parse(accepted.body)["version"], version + 1);
    EXPECT_TRUE(desktop.muteDesktopMic());
}

TEST(PeripheryRoutesTest, SpeechRefusesBlankTextAndAnswersTheSystemVoiceWithoutPiper)
{
    float spokenSpeed = 0;
    RunningBrain running(pairedPhone());
    auto blank = call(running, "POST", "/v1/tts", R"({"text":"   "})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank), "text is required");
    // The text is not blank, but nothing is left once the markup is removed, which earns a
    // different message from the blank case.
    auto onlyMarkup = call(running, "POST", "/v1/tts", R"({"text":"---\n**"})");
    EXPECT_EQ(onlyMarkup.status, 400);
    EXPECT_EQ(errorOf(onlyMarkup), "text has no speakable content");

    // No Piper voice here: espeak-ng speaks the cleaned text.
    auto systemVoice = call(running, "POST", "/v1/tts", R"({"text":"**Hello** Kiv","speed":3})");
    EXPECT_EQ(systemVoice.status, 200);
    EXPECT_THAT(systemVoice.raw, HasSubstr("Content-Type: audio/wav"));
    // A WAV file holds RIFF in bytes 0 to 3 and WAVE in bytes 8 to 11. A plain PCM header is 44
    // bytes long, so anything beyond that means there are samples too.
    EXPECT_EQ(systemVoice.body.substr(0, 4), "RIFF");
    EXPECT_EQ(systemVoice.body.substr(8, 4), "WAVE");
    EXPECT_GT(systemVoice.body.size(), 44u);

    // The brain's own offline voices: no voices folder at all.
    EXPECT_EQ(linesHolding(running, "[PiperTTS] espeak-ng-data not found at " + running.data.path() + "/voices/espeak-ng-data"), 1u);

    // A second brain whose synthesiser is replaced, so the speed and the size of the audio are
    // under the test's control. Text that starts with Long yields one byte over the cap, other
    // text yields 100 bytes.
    RunningBrain voiced(pairedPhone([&spokenSpeed](BrainOptions& options) {
        options.speech.synthesize = [&spokenSpeed](const std::string& text, const std::string&, float speed) {
            spokenSpeed = speed;
            // A long text read slowly comes out as more audio than one answer carries.
            return std::optional<std::string>(std::string(text.starts_with("Long") ? maxSynthesisedAudioBytes + 1 : 100, 'w'));
        };
    }));
    auto spoken = call(voiced, "POST", "/v1/tts", R"({"text":"Hello","speed":3})");
    EXPECT_EQ(spoken.status, 200);
    EXPECT_THAT(spoken.raw, HasSubstr("Content-Type: audio/wav"));
    // The requested speed of 3 reaches the synthesiser as 1.5, the upper limit.
    EXPECT_FLOAT_EQ(spokenSpeed, 1.5f);
    auto tooLong = call(voiced, "POST", "/v1/tts", R"({"text":"Long chapters, read aloud slowly","speed":0.5})");
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(errorOf(tooLong), "synthesised audio exceeds 16777216-byte cap (got 16777217); send a shorter text");
}

TEST(PeripheryRoutesTest, SpeechLoadsTheOfflineVoicesOnceAndFallsBackToTheSystemVoiceWithoutTheLibrary)
{
    RunningBrain running(pairedPhone());
    auto voices = running.data.path() + "/voices";
    // The voices folder is filled after the brain has started, so this test relies on the voices
    // being looked up no earlier than the first speech request.
    std::filesystem::create_directories(voices + "/espeak-ng-data");
    for (const auto* model : { "vello_piper", "yarrick_piper", "tulla_piper", "zader_piper", "vadi_piper" }) {
        ASSERT_TRUE(base::writeFileAtomically(voices + "/" + model + ".onnx", "model"));
        ASSERT_TRUE(base::writeFileAtomically(voices + "/" + model + ".onnx.json", "{}"));
    }
    ASSERT_TRUE(base::writeFileAtomically(voices + "/yarrick_tokens.txt", "_ 0\n"));

    // One request names an agent and the other does not. Two requests are needed to show that the
    // failed load is not tried again.
    for (const auto* body : { R"({"text":"Hello","agentId":"vello"})", R"({"text":"Again"})" }) {
        auto answer = call(running, "POST", "/v1/tts", body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.substr(0, 4), "RIFF");
    }
    // Six voices are reported although only five model files were written: Ravu has none under its
    // own name and still counts in the total of 6.
    for (const auto* name : { "Vello", "Yarrick", "Tulla", "Zader", "Vadi", "Ravu" })
        EXPECT_EQ(linesHolding(running, std::string("[PiperTTS] Failed to load voice for ") + name), 1u) << name;
    EXPECT_EQ(linesHolding(running, "[PiperTTS] Loaded 0/6 voices in "), 1u);
    // The system voice spoke both: speech that works is no warning.
    EXPECT_EQ(linesHolding(running, "No voice loaded"), 0u);
    EXPECT_EQ(linesHolding(running, "no voice could speak"), 0u);
}

// A stand-in for ffmpeg: asked about its options it answers as the
// installed ffmpeg does; run, it writes 1 MiB to standard error, then the
// folder it runs in, and exits with 3.
std::string writeStandIn(const kiv::test::TempDir& folder)
{
    auto path = folder.file("ffmpeg");
    // The bare echo ends the long run of letters, so that pwd prints the folder on a line of its
    // own, which the exit code test relies on. Mode 0755 makes the script executable. EXPECT is
    // used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(base::writeFileAtomically(path,
        "#!/bin/sh\n[ \"$1\" = -hide_banner ] && exec /usr/bin/ffmpeg \"$@\"\n"
        "head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\necho >&2\npwd >&2\nexit 3\n",
        0755));
    return path;
}

bool ffmpegInstalled()
{
    return ::access("/usr/bin/ffmpeg", X_OK) == 0;
}

TEST(PeripheryRoutesTest, FFmpegConfinesArgumentsAndReportsTheRealExitCode)
{
    if (!ffmpegInstalled())
        GTEST_SKIP() << "the stand-in answers questions about its options with the installed ffmpeg";
    kiv::test::TempDir tools;
    auto standIn = writeStandIn(tools);
    std::unique_ptr<RunningBrain> running;
    {
        // The variable is set only while the brain is built, so the path must be taken up during
        // construction. The unique_ptr lets the brain outlive this scope.
        kiv::test::ScopedEnv binary("KIV_FFMPEG_BIN", standIn);
        running = std::make_unique<RunningBrain>(pairedPhone());
    }
    auto request = [](nlohmann::json args) {
        return nlohmann::json { { "args", args }, { "inputBase64", base::base64Encode("frames") }, { "inputExtension", "mp4" }, { "outputExtension", "gif" } }
            .dump();
    };
    // An absolute path, a file: URL, and an absolute path tucked behind a filter's equals sign:
    // all three must be refused with the same message.
    for (auto argument : { "/etc/passwd", "file:out.gif", "subtitles=/tmp/x.srt" }) {
        auto refused = call(*running, "POST", "/v1/ffmpeg/exec", request({ "-i", "{INPUT}", argument, "{OUTPUT}" }));
        EXPECT_EQ(refused.status, 400) << argument;
        EXPECT_EQ(errorOf(refused), "args must not contain absolute paths or file: URLs") << argument;
    }

    // The frame rate contains a slash but is no absolute path, so it has to pass the check that
    // refused the arguments above.
    auto ran = call(*running, "POST", "/v1/ffmpeg/exec", request({ "-i", "{INPUT}", "-r", "30000/1001", "{OUTPUT}" }));
    ASSERT_EQ(ran.status, 200) << ran.body;
    auto body = nlohmann::json::parse(ran.body);
    // A failing ffmpeg is still a 200 answer: the exit code travels in the body, and no output is
    // attached.
    EXPECT_EQ(body["exitCode"], 3);
    EXPECT_FALSE(body.contains("outputBase64"));
    auto stderrText = body["stderr"].get<std::string>();
    EXPECT_LE(stderrText.size(), 8192u);
    // Takes the last line. The search starts at size - 2 to step over the final newline: in
    // "e\n/a\n", 5 characters long, it finds index 1, the rest is "/a\n", and pop_back leaves
    // "/a".
    auto scratch = stderrText.substr(stderrText.rfind('\n', stderrText.size() - 2) + 1);
    scratch.pop_back();
    EXPECT_THAT(scratch, HasSubstr("kiv-ffmpeg-"));
    // The scratch folder must be gone by the time the answer has arrived.
    EXPECT_FALSE(std::filesystem::exists(scratch)) << scratch;
}

TEST(PeripheryRoutesTest, WithoutSHELLTheAccountsOwnLoginShellFindsFFmpeg)
{
    // An account whose shell is nologin or false cannot run a profile, so there would be nothing
    // to find ffmpeg with.
    auto shell = base::accountLoginShell();
    if (!shell || shell->ends_with("nologin") || shell->ends_with("false"))
        GTEST_SKIP() << "this account has no login shell";
    if (!ffmpegInstalled())
        GTEST_SKIP() << "the stand-in answers questions about its options with the installed ffmpeg";
    kiv::test::TempDir tools;
    writeStandIn(tools);
    kiv::test::TempDir home;
    ASSERT_TRUE(base::writeFileAtomically(home.file(".profile"), "PATH='" + tools.path() + "':\"$PATH\"\nexport PATH\n"));
    // A service start: no SHELL and no override, only the account's own entry.
    kiv::test::ScopedEnv noShell("SHELL", "");
    kiv::test::ScopedEnv noOverride("KIV_FFMPEG_BIN", "");
    // Points the login shell at the profile written above instead of the account's own. These
    // settings last until the test ends, so they also cover the request.
    kiv::test::ScopedEnv homeFolder("HOME", home.path());
    RunningBrain running(pairedPhone());

    auto ran = call(running, "POST", "/v1/ffmpeg/exec",
        nlohmann::json { { "args", { "-i", "{INPUT}", "{OUTPUT}" } }, { "inputBase64", base::base64Encode("frames") }, { "inputExtension", "mp4" },
            { "outputExtension", "gif" } }
            .dump());
    ASSERT_EQ(ran.status, 200) << ran.body;
    EXPECT_EQ(nlohmann::json::parse(ran.body)["exitCode"], 3) << "the stand-in ran";
}

TEST(PeripheryRoutesTest, CreationsItemsAreLookedUpByKindAndUUID)
{
    RunningBrain running(pairedPhone());
    // The parent folder decides the kind and the folder's own name is the uuid, as the manifest
    // shows.
    auto folder = running.data.path() + "/spawner_creations/orbit-1";
    ASSERT_TRUE(base::createDirectories(folder));
    ASSERT_TRUE(base::writeFileAtomically(folder + "/scene.json", "{}"));

    auto manifest = nlohmann::json::parse(call(running, "GET", "/v1/creations/manifest").body);
    EXPECT_EQ(manifest, nlohmann::json::parse(R"({"entries":[{"kind":"spawner","uuid":"orbit-1"}]})"));

    auto missingUUID = call(running, "GET", "/v1/creations/item?kind=image");
    EXPECT_EQ(missingUUID.status, 400);
    EXPECT_EQ(errorOf(missingUUID), "creations item requires kind and uuid");
    auto unknown = call(running, "GET", "/v1/creations/item?kind=spawner&uuid=nothing-here");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(errorOf(unknown), "creation not found");
    // Decoded, the uuid is ../spawner_creations, which as a path would lead back to a folder that
    // exists. The 404 shows that it is not followed as one.
    EXPECT_EQ(call(running, "GET", "/v1/creations/item?kind=spawner&uuid=%2E%2E%2Fspawner_creations").status, 404);

    // %2D is a hyphen, so this finds orbit-1 only if the query is percent-decoded before the
    // lookup.
    auto item = nlohmann::json::parse(call(running, "GET", "/v1/creations/item?kind=spawner&uuid=orbit%2D1").body);
    // The file's content, {}, is e30= in Base64.
    EXPECT_EQ(item["files"], nlohmann::json::parse(R"([{"name":"scene.json","dataB64":"e30="}])"));
}

} // namespace
} // namespace kiv::brain::test
