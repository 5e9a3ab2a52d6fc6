// The memory router as the running brain wires it: a finished chat turn is
// queued for the librarian, which asks the local model server to extract
// memories from it. The one installed model serves the turn and the army.

#include "FakeOllamaChat.h"
#include "KivMemory/MemoryStores.h"
#include "KivText/Text.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kiv::brain::test {
namespace {

const kiv::test::ReplyHandler ollamaNotesJasmine = ollamaChatAnswering("Noted, jasmine it is.");

TEST(MemoryRouterWiringTest, AFinishedChatTurnReachesTheLibrarian)
{
    constexpr std::string_view userText = "my favourite tea is jasmine, please remember that";
    // Declared before the brain, and so destroyed after it: the generate handler captures these by
    // reference and may still be called while the brain shuts down.
    std::mutex mutex;
    std::condition_variable sawExtraction;
    bool extractionAsked = false;
    RunningBrain running({ .localModels = { "qwen2.5:7b" }, .script = [&](RunningBrain& brain) {
                              brain.ollama.handle("POST", "/api/chat", ollamaNotesJasmine);
                              brain.ollama.handle("POST", "/api/generate", [&](const kiv::test::ReceivedRequest& request) {
                                  // Any other generate request gets the same reply but doesn't
                                  // count. Searching the raw body works because the text holds no
                                  // character that JSON would escape.
                                  if (request.body.find(userText) != std::string::npos) {
                                      std::lock_guard lock(mutex);
                                      extractionAsked = true;
                                      sawExtraction.notify_all();
                                  }
                                  // The "response" string is itself JSON text. An empty list means
                                  // no memory is extracted, which is enough here: the test is
                                  // about the question being asked.
                                  return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } },
                                      nlohmann::json { { "response", "[]" }, { "done", true } }.dump() };
                              });
                          },
        // The router's queue line is a debug line.
        .verbosity = Verbosity::verbose });
    // The turn must not start earlier, or it could finish before the intake is there to take it.
    EXPECT_TRUE(running.waitForLog("[MemoryRouter] exchange intake ready"));

    running.chat({ { "model", "qwen2.5:7b" }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", userText } } }) } });

    // The length is counted in characters, 49 for this text. The expected line stops at
    // "replyLen=", so the length of the reply is left open.
    EXPECT_TRUE(running.waitForLog("[ZuZ·Librarian] processExchange queued: userLen=" + std::to_string(kiv::text::characterCount(userText)) + " replyLen="))
        << running.log.output();
    std::unique_lock lock(mutex);
    // The flag is tested before waiting, so a request that came before this line is not missed.
    // While waiting the lock is released, which lets the handler set the flag.
    EXPECT_TRUE(sawExtraction.wait_for(lock, RunningBrain::waitLimit, [&] { return extractionAsked; }))
        << "the army asked the local model server about the exchange";
}

TEST(MemoryRouterWiringTest, EntitiesOneExtractedMemoryNamesAreLinkedInTheEntityGraph)
{
    // One memory naming two entities, the smallest input that gives a pair to link. It is dumped
    // into the "response" string below, so it travels as JSON inside JSON.
    const nlohmann::json extracted = nlohmann::json::array({ { { "text", "Ilse and Tomas run the bakery on Elm Street together" }, { "category", "fact" },
        { "importance", 0.8 }, { "entities", nlohmann::json::array({ "Ilse", "Tomas" }) } } });
    RunningBrain running({ .localModels = { "qwen2.5:7b" }, .script = [&](RunningBrain& brain) {
                              brain.ollama.handle("POST", "/api/chat", ollamaNotesJasmine);
                              brain.ollama.reply("POST", "/api/generate",
                                  { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", extracted.dump() }, { "done", true } }.dump() });
                          },
        // The intake's wiring line is a debug line.
        .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.waitForLog("[MemoryRouter] exchange intake ready"));

    running.chat({ { "model", "qwen2.5:7b" }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Ilse and Tomas run the bakery on Elm Street together" } } }) } });

    // Extraction runs apart from the turn, so the graph is read only after this line has appeared.
    ASSERT_TRUE(running.waitForLog("[ZuZ·Librarian] Extracted ")) << running.log.output();
    auto links = running.brain->context().memory->stores->entities->query("Ilse");
    // The pair gives one link, from Ilse to Tomas, when asked by the first name. The size is
    // asserted because the lines below index into the result.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].objectEntity, "Tomas");
    EXPECT_EQ(links[0].predicate, "related_to");
    EXPECT_EQ(links[0].source, "co-occurrence");
}

} // namespace
} // namespace kiv::brain::test
