/*
 * Checks the on-device model wrapper with a scripted model in place of the platform's, then checks
 * how a tool choice edits a chat request body. The wrapper folds the system prompt into a single
 * prompt string, and the model answers with growing snapshots that send reduces to the last one
 * and stream passes on. Failures surface as missing text plus a log line, so the tests compare
 * both the returned text and the captured lines.
 */
#include "KivLLM/AppleOnDeviceLLM.h"
#include "KivLLM/ChatRequestTools.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kiv::llm {
namespace {

// Stands in for the platform model, which this system does not have.
class ScriptedModel final : public OnDeviceLanguageModel {
public:
    // Without scripted snapshots the reply is "reply to " and the prompt.
    std::vector<std::string> snapshots;
    // When set, the failure is returned after the snapshots have been delivered, so a reply can
    // break off midway.
    std::optional<std::string> failure;
    std::vector<std::string> prompts;

    bool isAvailable() const override { return true; }

    // Each snapshot is the whole text so far, not an addition to the one before. The two
    // expectations inside run on every call and pin down that the wrapper passes no separate
    // instructions and no token limit.
    Expected<void> streamResponse(const std::optional<std::string>& instructions, const std::string& prompt,
        std::optional<std::int64_t> maxTokens, const SnapshotHandler& onSnapshot) override
    {
        EXPECT_EQ(instructions, std::nullopt);
        EXPECT_EQ(maxTokens, std::nullopt);
        prompts.push_back(prompt);
        for (const auto& snapshot : snapshots.empty() ? std::vector<std::string> { "reply", "reply to " + prompt } : snapshots)
            onSnapshot(snapshot);
        if (failure)
            return fail(*failure);
        return {};
    }
};

// Blocks or loops until the stream reports its end, so the model's run is over by the time the
// texts are returned.
std::vector<std::string> drain(TextStream stream)
{
    std::vector<std::string> texts;
    while (auto text = stream.next())
        texts.push_back(*text);
    return texts;
}

// The logger handed out holds a pointer to this object, so a capture must be declared before the
// wrapper that uses it and must outlive it.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    AppleOnDeviceLLM::Configuration configuration()
    {
        return { [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        } };
    }
};

TEST(AppleOnDeviceLLMTest, ThisPlatformHasNoModel)
{
    LogCapture log;
    AppleOnDeviceLLM llm(log.configuration());
    EXPECT_FALSE(llm.isAvailable());
    EXPECT_EQ(llm.send("hello", "be brief"), std::nullopt);
    EXPECT_TRUE(drain(llm.stream("hello", std::nullopt)).empty());
    // A missing model is an ordinary state, not a failure, so nothing is logged.
    EXPECT_TRUE(log.lines.empty());
}

TEST(AppleOnDeviceLLMTest, PromptJoinsSystemPromptAndMessageUntrimmed)
{
    auto model = std::make_shared<ScriptedModel>();
    AppleOnDeviceLLM llm({}, model);
    // The separator is "\n\nUser: " and neither part is trimmed, so the message's own leading
    // space gives two spaces after the colon.
    EXPECT_EQ(llm.send(" hi ", "Be kind. "), "reply to Be kind. \n\nUser:  hi ");
    // An empty system prompt acts like none: the message goes out alone, without the "User:"
    // label.
    EXPECT_EQ(llm.send("hi", std::string()), "reply to hi");
    EXPECT_EQ(llm.send("hi", std::nullopt), "reply to hi");
}

TEST(AppleOnDeviceLLMTest, StreamYieldsNonEmptySnapshots)
{
    auto model = std::make_shared<ScriptedModel>();
    model->snapshots = { "", "Hel", "Hello", "Hello there" };
    AppleOnDeviceLLM llm({}, model);
    EXPECT_EQ(drain(llm.stream("m", "s")), (std::vector<std::string> { "Hel", "Hello", "Hello there" }));
    EXPECT_EQ(model->prompts, std::vector<std::string> { "s\n\nUser: m" });
}

TEST(AppleOnDeviceLLMTest, FailuresReachOnlyTheLogger)
{
    auto model = std::make_shared<ScriptedModel>();
    model->snapshots = { "partial" };
    model->failure = "context window exceeded";
    LogCapture log;
    AppleOnDeviceLLM llm(log.configuration(), model);

    // send drops the partial text when the model fails, while the stream below has already handed
    // it out and simply ends.
    EXPECT_EQ(llm.send("m", std::nullopt), std::nullopt);
    EXPECT_EQ(drain(llm.stream("m", std::nullopt)), std::vector<std::string> { "partial" });
    EXPECT_EQ(log.lines, (std::vector<std::string> { "AppleOnDeviceLLM send failed: context window exceeded",
                             "AppleOnDeviceLLM stream failed: context window exceeded" }));

    llm.setConfiguration({});
    EXPECT_EQ(llm.send("m", std::nullopt), std::nullopt);
}

TEST(ChatRequestToolsTest, AppliesEachChoiceToTheBody)
{
    const nlohmann::json oldTools = nlohmann::json::array({ { { "name", "old" } } });
    const nlohmann::json newTool = { { "name", "web_fetch" } };
    struct Case {
        ChatRequestTools choice;
        nlohmann::json expectedTools;
    };
    // An explicit list replaces the old tools, automatic leaves them as they are, and none writes
    // an empty array instead of removing the key.
    const Case cases[] = {
        { ChatRequestTools::explicitList({ newTool }), nlohmann::json::array({ newTool }) },
        { ChatRequestTools::automatic(), oldTools },
        { ChatRequestTools::none(), nlohmann::json::array() },
    };
    for (const Case& c : cases) {
        nlohmann::json::object_t body { { "model", "m" }, { "tools", oldTools } };
        c.choice.apply(body);
        EXPECT_EQ(body["tools"], c.expectedTools);
        EXPECT_EQ(body["model"], "m");
    }

    // With no tools in the body, automatic must not create the key.
    nlohmann::json::object_t bare { { "model", "m" } };
    ChatRequestTools::automatic().apply(bare);
    EXPECT_FALSE(bare.contains("tools"));
}

} // namespace
} // namespace kiv::llm
