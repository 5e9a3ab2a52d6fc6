/*
 * Checks how the tool support found for each Ollama model is loaded, changed, logged and saved,
 * and which server answers count as a lasting refusal. Each fixture test works on its own settings
 * file: it opens a capability cache, marks models, then reads the file back or opens a second
 * cache to stand for a restart. The log goes to a memory stream, so the tests can also check that
 * nothing was written. The classifier is static and is tested without the fixture.
 */
#include "KivBrain/Models/OllamaToolCapabilities.h"

#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kiv::brain;
using kiv::defaults::UserDefaults;
using kiv::test::TempDir;

namespace {

// A settings file of its own and a log that can be read back.
class CapabilityFixture : public ::testing::Test {
protected:
    // open_memstream fills in the buffer pointer and size. Both are declared before the stream, so
    // their initial values are set first and do not wipe out what it stores.
    CapabilityFixture()
        : m_stream(open_memstream(&m_buffer, &m_size))
        , m_log(m_feed, m_stream, Verbosity::quiet)
    {
    }
    ~CapabilityFixture() override
    {
        // fclose comes first because it still writes to the buffer; the memory belongs to the
        // caller afterwards and has to be freed.
        std::fclose(m_stream);
        std::free(m_buffer);
    }

    std::string settingsPath() const { return m_folder.file("settings.json"); }
    // Reads the settings file anew, so a second call shows what a restarted program would know.
    OllamaCapability open() { return OllamaCapability(UserDefaults(settingsPath()), m_log); }
    void store(const nlohmann::json& value)
    {
        ASSERT_TRUE(UserDefaults(settingsPath()).setObject(OllamaCapability::kSettingsKey, value).has_value());
    }
    // Goes through a new UserDefaults and not through a cache, so it shows what was saved and not
    // what is in memory.
    std::optional<nlohmann::json> stored() const
    {
        return UserDefaults(settingsPath()).objectForKey(OllamaCapability::kSettingsKey);
    }
    std::string logOutput()
    {
        // The pointer and size of a memory stream are valid after a flush; without it the text
        // could be old or missing.
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

    TempDir m_folder;
    char* m_buffer { nullptr };
    std::size_t m_size { 0 };
    std::FILE* m_stream;
    ActivityFeed m_feed;
    BrainLog m_log;
};

TEST_F(CapabilityFixture, LoadingKeepsKnownWordsAndDropsAMistypedMap)
{
    // An unknown word costs its own entry: m2 becomes unknown while m1 and m3 keep their values.
    store({ { "m1", "native" }, { "m2", "sometimes" }, { "m3", "shim" } });
    {
        auto cache = open();
        EXPECT_EQ(cache.capability("m1"), OllamaToolCapability::native);
        EXPECT_EQ(cache.capability("m2"), OllamaToolCapability::unknown);
        EXPECT_EQ(cache.capability("m3"), OllamaToolCapability::shim);
    }

    // A value that is not a string costs the whole map: m1 is unknown now although its own entry
    // is the same as above.
    store({ { "m1", "native" }, { "m2", 3 } });
    auto cache = open();
    EXPECT_EQ(cache.capability("m1"), OllamaToolCapability::unknown);
}

TEST_F(CapabilityFixture, OnlyAChangeIsLoggedAndSaved)
{
    auto cache = open();
    // An unlisted model is already unknown, so this is no change and creates no entry in the file.
    cache.mark("qwen3:8b", OllamaToolCapability::unknown);
    EXPECT_EQ(logOutput(), "");
    EXPECT_FALSE(stored().has_value());

    // A first turn finding the tools work is no news at info level; the
    // change from what was known is, once.
    cache.mark("qwen3:8b", OllamaToolCapability::native);
    EXPECT_EQ(logOutput(), "");
    cache.mark("qwen3:8b", OllamaToolCapability::textOnly);
    cache.mark("qwen3:8b", OllamaToolCapability::textOnly);
    const std::string log = logOutput();
    EXPECT_NE(log.find("[OllamaCapability] qwen3:8b: native → textOnly"), std::string::npos) << log;
    // The first and the last match are at the same place, so the tag occurs once although the mark
    // was made twice.
    EXPECT_EQ(log.find("[OllamaCapability]"), log.rfind("[OllamaCapability]")) << "logged twice: " << log;
    // The whole map is written, the in-memory unknown entry with it.
    EXPECT_EQ(stored(), (nlohmann::json { { "qwen3:8b", "textOnly" } }));
}

TEST_F(CapabilityFixture, TextOnlySurvivesARestartAndTagsAreSeparateModels)
{
    {
        auto cache = open();
        // Unknown counts as able: a model is offered tools until it has refused them.
        EXPECT_TRUE(cache.supportsTools("llama3.2:3b"));
        cache.markTextOnly("llama3.2:3b");
        cache.mark("llama3.2", OllamaToolCapability::native);
    }
    auto reopened = open();
    EXPECT_EQ(reopened.capability("llama3.2:3b"), OllamaToolCapability::textOnly);
    EXPECT_FALSE(reopened.supportsTools("llama3.2:3b"));
    EXPECT_EQ(reopened.capability("llama3.2"), OllamaToolCapability::native);
    EXPECT_TRUE(reopened.supportsTools("llama3.2"));
    // Names are compared as written. The short name was marked, but the same name with the latest
    // tag has no entry.
    EXPECT_EQ(reopened.capability("llama3.2:latest"), OllamaToolCapability::unknown);
    EXPECT_EQ(stored(), (nlohmann::json { { "llama3.2:3b", "textOnly" }, { "llama3.2", "native" } }));
}

// Around the whole test: g++ reports the string growth false positive of the
// long bodies below at the test's closing brace.
KIV_GCC_STRING_CONCAT_BEGIN
TEST(OllamaCapabilityFailure, OnlyAnExplicit400MarksTheModelForGood)
{
    const std::string refusal = R"({"error":"registry.ollama.ai/library/gemma:2b does not support tools"})";
    struct Case {
        int status;
        std::string body;
        ToolRequestFailure expected;
    };
    // The phrase has 22 characters: after 577 others it ends at 599 and is found, after 600 it
    // starts too late. A body with the byte 0xff, which is not valid UTF-8, is not matched.
    const Case cases[] = {
        { 400, refusal, ToolRequestFailure::permanentTextOnly },
        { 400, R"({"error":"gemma does NOT support tools"})", ToolRequestFailure::permanentTextOnly },
        { 500, refusal, ToolRequestFailure::thisCallOnly },
        { 500, R"({"error":"model is loading"})", ToolRequestFailure::thisCallOnly },
        { 200, "", ToolRequestFailure::thisCallOnly },
        { 400, R"({"error":"invalid options"})", ToolRequestFailure::thisCallOnly },
        // The reason must come within the first 600 characters.
        { 400, std::string(600, 'x') + "does not support tools", ToolRequestFailure::thisCallOnly },
        { 400, std::string(577, 'x') + "does not support tools", ToolRequestFailure::permanentTextOnly },
        { 400, "\xff does not support tools", ToolRequestFailure::thisCallOnly },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OllamaCapability::classifyFailure(c.status, c.body), c.expected) << c.status << " " << c.body;
}
KIV_GCC_STRING_CONCAT_END

TEST_F(CapabilityFixture, ARefusalIsPersistedAndAServerErrorIsNot)
{
    {
        auto cache = open();
        // Both models get the same refusal text, so the status alone decides which is marked.
        for (const auto& [model, status] : { std::pair { "gemma:2b", 400 }, std::pair { "qwen3:8b", 500 } }) {
            if (OllamaCapability::classifyFailure(status, "model does NOT support tools")
                == ToolRequestFailure::permanentTextOnly)
                cache.markTextOnly(model);
        }
    }
    auto reopened = open();
    EXPECT_FALSE(reopened.supportsTools("gemma:2b"));
    EXPECT_TRUE(reopened.supportsTools("qwen3:8b"));
    EXPECT_EQ(stored(), (nlohmann::json { { "gemma:2b", "textOnly" } }));
}

} // namespace
