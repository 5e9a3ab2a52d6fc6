/*
 * Checks what happens beside a finished chat turn: mirroring it to the desktop, writing it to the
 * event stream and handing it to memory. The fixture puts recorders behind all three services, and
 * finishTurn calls the three functions one after the other with the same source, messages and
 * reply. The source decides which of them act, and the tests read the recorders and the log text
 * to see what got through. The log keeps growing within a test, so a search in it also sees lines
 * from earlier turns.
 */
#include "KivBrain/Chat/Roads/TurnMirroring.h"

#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;

namespace {

using Messages = std::vector<ChatStreamRequestBody::Message>;

class RecordingEventStream final : public EventStreamWriter {
public:
    // The entry is kept before the failure is returned, so a failing stream still shows what was
    // attempted. On success the new count serves as the event's number, starting at 1.
    kiv::Expected<std::int64_t> append(const StreamEventEntry& entry) override
    {
        entries.push_back(entry);
        if (failing)
            return kiv::fail("disk full");
        return static_cast<std::int64_t>(entries.size());
    }
    std::vector<StreamEventEntry> entries;
    bool failing { false };
};

// The defaulted comparison lets a test check a whole list of exchanges in one step.
struct Exchange {
    std::string user;
    std::string reply;
    std::string model;
    bool operator==(const Exchange&) const = default;
};

class RecordingDistiller final : public ExchangeDistiller {
public:
    // No turn in these tests uses skills or tools, so both lists must arrive empty on each call.
    void processExchange(const std::string& userMessage, const std::string& assistantResponse, const std::string& model,
        const std::vector<std::string>& activeSkillIDs, const std::set<std::string>& executedToolNames) override
    {
        EXPECT_TRUE(activeSkillIDs.empty());
        EXPECT_TRUE(executedToolNames.empty());
        exchanges.push_back({ userMessage, assistantResponse, model });
    }
    std::vector<Exchange> exchanges;
};

// The turn's services with a desktop, a stream and a memory router that record
// what reaches them, and a log on an in-memory stream.
class TurnSideEffectsTest : public ::testing::Test {
protected:
    // open_memstream keeps the addresses of the buffer pointer and the size and updates both as
    // the stream is flushed or closed, so the fixture must not be moved while the stream is open.
    TurnSideEffectsTest()
        : m_logStream(open_memstream(&m_logBuffer, &m_logSize))
        , m_log(m_feed, m_logStream, Verbosity::verbose)
    {
        m_desktop.updateSlots([this](DesktopModeSlots& slots) {
            slots.mirrorIOSExchange = [this](const MirroredExchange& exchange) { mirrored.push_back(exchange); };
        });
        // The stream and the distiller are shared with the fixture, which can still read them
        // after a test replaces the services.
        services = { &m_desktop, stream, distiller, &m_log };
    }
    ~TurnSideEffectsTest() override
    {
        // The stream must be closed before the buffer is freed, because closing still writes to
        // the buffer. Freeing it is the caller's job with open_memstream.
        std::fclose(m_logStream);
        std::free(m_logBuffer);
    }

    // Runs all three in the roads' order.
    void finishTurn(std::string_view source, const Messages& messages, std::string_view reply)
    {
        chat::mirrorIOSTurnIfNeeded(source, messages, reply, assistantID, services);
        chat::writeToStreamIfNeeded(source, messages, reply, "vello", services);
        chat::distillExchangeIfNeeded(source, messages, reply, "gemma4:26b", {}, services);
    }

    std::string logOutput()
    {
        // The buffer pointer and size are only current after a flush, and the next write may move
        // the buffer, so the text is copied out.
        std::fflush(m_logStream);
        return std::string(m_logBuffer, m_logSize);
    }

    // The id is what the client sent with the message, as raw text; it need not be a UUID.
    static ChatStreamRequestBody::Message message(std::string role, std::string text, std::optional<std::string> id = std::nullopt)
    {
        return { std::move(role), { std::move(text) }, std::nullopt, std::move(id) };
    }

    // All sixteen bytes differ, so a swapped or shifted byte would show in a comparison.
    const TurnID assistantID { 0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCD };
    std::shared_ptr<RecordingEventStream> stream { std::make_shared<RecordingEventStream>() };
    std::shared_ptr<RecordingDistiller> distiller { std::make_shared<RecordingDistiller>() };
    std::vector<MirroredExchange> mirrored;
    TurnSideEffectServices services;

private:
    // These two must stay above m_logStream: members are initialised in this order, and their
    // initialisers would otherwise run after open_memstream has been given their addresses. m_log
    // needs both the stream and the feed, so it comes after them.
    char* m_logBuffer { nullptr };
    std::size_t m_logSize { 0 };
    std::FILE* m_logStream;
    ActivityFeed m_feed;
    BrainLog m_log;
    DesktopModeBridge m_desktop;
};

} // namespace

TEST(TurnMirroring, TurnIDFromText)
{
    const auto id = chat::turnIDFromText("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(id);
    // The dashes are dropped and each pair of hex digits gives one byte in reading order: "0a"
    // becomes 0x0A and the last pair, "f9", becomes 0xF9.
    EXPECT_EQ(*id, (TurnID { 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9 }));
    // Text that is not a UUID gives no id at all, not an error or a partly filled one.
    EXPECT_EQ(chat::turnIDFromText("msg-17"), std::nullopt);
    EXPECT_EQ(chat::turnIDFromText(""), std::nullopt);
}

TEST_F(TurnSideEffectsTest, PhoneTurnIsMirroredStreamedAndDistilled)
{
    // Only the last user message belongs to this exchange; the two before it must not be mirrored,
    // streamed or distilled. Its id is in capitals while the expected one below is in small
    // letters, so case must not matter.
    const Messages messages { message("user", "earlier"), message("assistant", "ok"),
        message("user", "what's on today?", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9") };
    finishTurn("chat-ios", messages, "Two meetings.");

    // One call with both halves, so the desktop files them together.
    EXPECT_EQ(mirrored,
        (std::vector<MirroredExchange> { { { chat::turnIDFromText("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), "what's on today?" },
            MirroredLine { assistantID, "Two meetings." } } }));

    // Two events, the user's first: readers of the stream rely on the question standing before its
    // reply.
    ASSERT_EQ(stream->entries.size(), 2u);
    const StreamEventEntry& user = stream->entries[0];
    const StreamEventEntry& reply = stream->entries[1];
    EXPECT_EQ(user.channelKey, "ios:chat");
    EXPECT_EQ(user.agentID, "user");
    EXPECT_EQ(user.content, "what's on today?");
    EXPECT_EQ(user.metadata, (std::map<std::string, std::string> { { "role", "user" } }));
    EXPECT_EQ(user.kind, StreamEventEntry::Kind::message);
    EXPECT_EQ(user.parentID, std::nullopt);
    EXPECT_EQ(user.userID, std::nullopt);
    EXPECT_EQ(reply.agentID, "vello");
    EXPECT_EQ(reply.content, "Two meetings.");
    EXPECT_EQ(reply.metadata, (std::map<std::string, std::string> { { "role", "assistant" } }));

    EXPECT_EQ(distiller->exchanges, (std::vector<Exchange> { { "what's on today?", "Two meetings.", "gemma4:26b" } }));
    // "what's on today?" is 16 characters and "Two meetings." is 13. The log names the lengths and
    // the client, not the text itself.
    EXPECT_NE(logOutput().find("[Distill] Keeping what this exchange says in memory: a 16-character message and a 13-character reply "
                               "from client chat-ios, answered by gemma4:26b\n"),
        std::string::npos)
        << logOutput();
}

TEST_F(TurnSideEffectsTest, DesktopTurnIsStreamedAndDistilledButNotMirrored)
{
    // The é takes two bytes in UTF-8, so "héllo" is 5 characters but 6 bytes, and the logged 5
    // shows which one is counted.
    finishTurn("chat-desktop", { message("user", "héllo") }, "hi");
    EXPECT_TRUE(mirrored.empty());
    ASSERT_EQ(stream->entries.size(), 2u);
    EXPECT_EQ(stream->entries[0].channelKey, "desktop:chat");
    EXPECT_EQ(stream->entries[1].channelKey, "desktop:chat");
    EXPECT_EQ(distiller->exchanges.size(), 1u);
    // Lengths are counted in characters, not bytes.
    EXPECT_NE(logOutput().find("a 5-character message and a 2-character reply from client chat-desktop "
                               "(a request that names no client counts as the desktop's)"),
        std::string::npos)
        << logOutput();
}

TEST_F(TurnSideEffectsTest, PhoneTurnWithoutUUIDOrReplyDoesOnlyTheUserHalf)
{
    finishTurn("chat-ios", { message("user", "ping", "not-a-uuid") }, "");
    // An id that does not parse is left out but the message is still mirrored, and an empty reply
    // leaves out the reply line.
    EXPECT_EQ(mirrored, (std::vector<MirroredExchange> { { { std::nullopt, "ping" } } }));
    ASSERT_EQ(stream->entries.size(), 1u);
    EXPECT_EQ(stream->entries[0].content, "ping");
    // Memory needs both halves, unlike the mirror and the stream, which take the user's half
    // alone.
    EXPECT_TRUE(distiller->exchanges.empty());
    EXPECT_NE(logOutput().find("[Distill] Not keeping this exchange in memory: the message (4 characters) or the reply (0 characters) is empty"),
        std::string::npos);
}

TEST_F(TurnSideEffectsTest, OtherSourcesOnlyLogTheSkip)
{
    // Sources are compared exactly: "Chat-iOS" differs from "chat-ios" only in case and is still
    // treated as a stranger.
    for (const char* source : { "chat-web", "unknown", "Chat-iOS" }) {
        finishTurn(source, { message("user", "hi") }, "hello");
        // The log holds the lines of the earlier rounds too, so the source and the line end are
        // part of the search to tie it to this round.
        EXPECT_NE(logOutput().find(std::string("[Distill] Not keeping this exchange in memory: only chats of the desktop and the phone app "
                                               "are kept, and this one came from client ")
                                       + source + "\n"),
            std::string::npos);
    }
    EXPECT_TRUE(mirrored.empty());
    EXPECT_TRUE(stream->entries.empty());
    EXPECT_TRUE(distiller->exchanges.empty());
}

TEST_F(TurnSideEffectsTest, AbsentServicesAndStreamFailuresStayQuiet)
{
    stream->failing = true;
    finishTurn("chat-desktop", { message("user", "hi") }, "hello");
    // A failed user event does not hold back the reply event.
    EXPECT_EQ(stream->entries.size(), 2u);
    // The failure is logged and goes no further; the turn's remaining steps still run.
    EXPECT_NE(logOutput().find("disk full"), std::string::npos);

    // Only the log is left. The counts below stay at 2 events and 1 exchange, all from the first
    // turn, so the second one reached nothing.
    services = { nullptr, nullptr, nullptr, services.log };
    finishTurn("chat-ios", { message("user", "hi") }, "hello");
    EXPECT_TRUE(mirrored.empty());
    EXPECT_EQ(stream->entries.size(), 2u);
    EXPECT_EQ(distiller->exchanges.size(), 1u);
}
