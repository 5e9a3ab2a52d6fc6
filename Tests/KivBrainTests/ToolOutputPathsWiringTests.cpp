// The tools of the running brain's catalogue that write where their call
// says, walked from the catalogue itself: a file of the person's at the
// place a call names is left byte for byte as it was, and the call is
// refused, unless it asks to replace the file with the argument the tool's
// definition offers for that.

#include "KivBase/Files.h"
#include "KivBase/OutputFile.h"
#include "VideoStylisationSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <tuple>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An argument that names where a result goes: by its name, or a path-like
// name whose description says a result is written or saved there.
bool namesAnOutput(const std::string& name, const json& property)
{
    static const std::set<std::string> outputNames { "output_path", "output_dir", "dest_dir", "dest_path", "destination", "save_path" };
    if (outputNames.contains(name))
        return true;
    // A "folder" elsewhere is one of Notes or of the mail, not of the disk.
    static const std::regex pathLike("(^|_)(path|dir|file)$");
    static const std::regex writes(R"(\b(write|writes|written|save|saves|saved|output|destination)\b)", std::regex::icase);
    return std::regex_search(name, pathLike) && std::regex_search(property.value("description", ""), writes);
}

class ToolOutputPathsWiringTest : public VideoStylisationWiringTest {
protected:
    void SetUp() override
    {
        VideoStylisationWiringTest::SetUp();
        writeFakeEbSynth(tools.file("ebsynth"));
        start({ .localModels = { std::string(chatModel) }, .adjust = [port = port](BrainOptions& options) { options.artRenderer = port; } });
    }

    DispatchResult call(const std::string& tool, const json& args)
    {
        return running->brain->context().tools->toolHost->currentDispatcher().dispatch(tool, args.get<ToolArguments>());
    }

    std::shared_ptr<RecordingRenderPort> port = std::make_shared<RecordingRenderPort>(tools.path());
};

TEST_F(ToolOutputPathsWiringTest, NoToolReplacesAFileOfThePersonsWhereItWasToldToWrite)
{
    auto clip = makeClip(sandbox.file("clip.mp4"));
    auto extracted = post("/v1/art/video/extract", { { "video_path", clip } });
    ASSERT_EQ(extracted["ok"], true) << extracted;
    const auto frames = extracted["frames_dir"].get<std::string>();
    const auto frame = frames + "/frame_00001.png";
    // What each input argument of a writing tool is given, so that the call
    // gets as far as its writing.
    const std::map<std::string, json> inputs { { "video_path", clip }, { "frames_dir", frames }, { "source_dir", frames },
        { "frame_path", frame }, { "styled_keyframe_path", frame }, { "preset", "comic" }, { "fps", 24 }, { "backend", "svg" },
        { "code", "<svg xmlns='http://www.w3.org/2000/svg'></svg>" },
        { "keyframes", json::array({ { { "index", 1 }, { "styled_path", frame } }, { { "index", 24 }, { "styled_path", frame } } }) } };
    const std::string persons = "the person's own bytes\n";

    std::set<std::string> walked;
    for (const auto& tool : running->brain->context().tools->toolHost->currentTools()) {
        auto schema = json::parse(tool.inputSchema, nullptr, false);
        auto properties = schema.is_object() ? schema.value("properties", json::object()) : json::object();
        for (const auto& entry : properties.items()) {
            const auto& argument = entry.key();
            const auto& property = entry.value();
            if (!namesAnOutput(argument, property))
                continue;
            SCOPED_TRACE(tool.name + " " + argument);
            walked.insert(tool.name);
            json args = json::object();
            for (const auto& required : schema.value("required", json::array())) {
                auto name = required.get<std::string>();
                if (name == argument)
                    continue;
                auto input = inputs.find(name);
                if (input == inputs.end()) {
                    ADD_FAILURE() << "no input for the required " << name << ": add one so the walk reaches the tool's writing";
                    continue;
                }
                args[name] = input->second;
            }
            // A folder argument is given a folder holding a file of every
            // name the tool could write; a file argument a file. A tool
            // that writes only inside a folder of its own is given a file
            // there, in the folder its refusal names.
            const bool folder = argument.ends_with("_dir");
            auto attempt = [&](const std::string& root) {
                const auto place = root + "/persons-" + tool.name + (folder ? "" : ".mp4");
                const auto file = folder ? place + "/frame_00001.png" : place;
                if (folder)
                    fs::create_directories(place);
                std::ofstream(file, std::ios::binary) << persons;
                args[argument] = place;
                auto answer = call(tool.name, args);
                EXPECT_EQ(base::readFile(file).value_or(""), persons) << answer.text;
                return std::pair { place, answer.text };
            };
            auto [place, answer] = attempt(sandbox.path());
            constexpr std::string_view inside = "must be inside ";
            if (auto at = answer.find(inside); at != std::string::npos)
                std::tie(place, answer) = attempt(answer.substr(at + inside.size()));
            EXPECT_NE(answer.find(place), std::string::npos) << "the refusal names the file: " << answer;
            if (properties.contains(base::replaceArgumentName)) {
                EXPECT_EQ(properties.at(std::string(base::replaceArgumentName)).value("description", ""), base::replaceArgumentDescription);
                EXPECT_NE(property.value("description", "").find(base::replaceArgumentName), std::string::npos)
                    << "the output's description says when a file there is replaced";
            }
        }
    }
    EXPECT_TRUE(walked.contains("video_animate_preset")) << "the walk found no writing tool where one is";
    EXPECT_TRUE(walked.contains("video_apply_preset"));
}

TEST_F(ToolOutputPathsWiringTest, AnimatingOverAnExistingClipIsRefusedNamingItUnlessTheCallAsksToReplaceIt)
{
    auto clip = makeClip(sandbox.file("beach.mp4"));
    auto output = sandbox.file("beach-comic.mp4");
    std::ofstream(output, std::ios::binary) << "last summer's comic\n";
    const auto callsBefore = ffmpegCalls().size();
    auto refused = post("/v1/art/video/animate", { { "video_path", clip }, { "preset", "comic" }, { "output_path", output } });
    EXPECT_EQ(refused, json({ { "ok", false },
                           { "error", "output_path " + output + " already exists and was left as it is: name a path where nothing is yet, or pass "
                                   + std::string(base::replaceArgumentName) + ": true to replace it" } }));
    EXPECT_EQ(base::readFile(output).value_or(""), "last summer's comic\n");
    EXPECT_EQ(ffmpegCalls().size(), callsBefore) << "refused before any work";

    auto replaced = post("/v1/art/video/animate",
        { { "video_path", clip }, { "preset", "comic" }, { "output_path", output }, { std::string(base::replaceArgumentName), true } });
    ASSERT_EQ(replaced["ok"], true) << replaced;
    EXPECT_EQ(probeClip(output).frames, 24);
}

} // namespace
} // namespace kiv::brain::test
