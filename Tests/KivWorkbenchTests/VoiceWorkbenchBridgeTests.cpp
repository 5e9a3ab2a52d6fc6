// The voice bridge between spoken turns and the workbench chat, over an
// engine and a speech output that record what they are asked, a transcript
// filled by hand and a hand-driven clock.

#include "KivWorkbench/VoiceWorkbenchBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::workbench::test {
namespace {

using voice::VoiceState;

// Holds the voice state as a plain variable and notes the reason for each real change, so a test
// can compare the whole course of the engine's states as one list.
class RecordingEngine final : public VoiceTurnEngine {
public:
    VoiceState state() const override { return current; }
    bool isSpeakerMuted() const override { return muted; }
    std::string lastUserTranscript() const override { return transcript; }
    std::string activeAgentID() const override { return "vello"; }
    void transition(VoiceState to, std::string_view reason) override
    {
        // A request for the state already held returns before the reason is stored. The reason
        // lists in the tests therefore hold changes of state, not calls.
        if (to == current)
            return;
        current = to;
        reasons.emplace_back(reason);
    }

    // Tests assign this directly to choose a starting state. Doing so bypasses transition, so no
    // reason is recorded for it.
    VoiceState current { VoiceState::idle };
    bool muted { false };
    std::string transcript;
    std::vector<std::string> reasons;
};

class RecordingSpeaker final : public SentenceSpeaker {
public:
    void queueSentence(const std::string& sentence) override
    {
        queued.push_back(sentence);
        // Queueing turns the speaker busy and no method here turns it back. A test must clear the
        // flag by hand to say that the speech has drained.
        busy = true;
    }
    void finishQueue() override { ++finished; }
    bool isBusy() const override { return busy; }

    std::vector<std::string> queued;
    int finished { 0 };
    bool busy { false };
};

struct Message {
    std::string id;
    bool isAssistant { true };
    bool isStreaming { true };
    std::string content;
};

class VoiceWorkbenchBridgeTest : public ::testing::Test {
protected:
    // The bridge is the last member, so the engine, speaker, clock and lists it is handed are
    // built before it and destroyed after it. The send, selectedAgent and message callbacks read
    // or fill the fixture's own fields, which lets a test change them between two calls.
    VoiceWorkbenchBridgeTest()
        : bridge({ .engine = engine,
            .speaker = speaker,
            .scheduler = clock,
            .send = [this](const std::string& text, const std::string& agent) { sent.push_back({ text, agent }); },
            .selectedAgent = [this] { return selected; },
            .message = [this](std::string_view id) -> std::optional<ReplyView> {
                // The text is looked up by id at the moment the bridge asks, so it gets what the
                // transcript holds then. An unknown id gives nullopt.
                for (const auto& message : messages)
                    if (message.id == id)
                        return ReplyView { .isStreaming = message.isStreaming, .content = message.content };
                return std::nullopt;
            } })
    {
    }

    // Tells the bridge about the last message alone, by id and flags and without its text; the
    // bridge has to fetch the text through the message callback. An empty transcript is announced
    // as nullopt.
    void changed()
    {
        if (messages.empty()) {
            bridge.messagesChanged(std::nullopt);
            return;
        }
        const auto& last = messages.back();
        bridge.messagesChanged(LastMessage { .id = last.id, .isAssistant = last.isAssistant, .isStreaming = last.isStreaming });
    }

    // Adds a question and an empty streaming reply, then raises the streaming flag before
    // announcing the message. The question's id gets a prefix so that a lookup of the reply's id
    // can't find it.
    void startReply(const std::string& id)
    {
        messages.push_back({ .id = "user-" + id, .isAssistant = false, .isStreaming = false, .content = "question" });
        messages.push_back({ .id = id, .isAssistant = true, .isStreaming = true, .content = "" });
        bridge.streamingChanged(true);
        changed();
    }
    void stream(const std::string& chunk)
    {
        messages.back().content += chunk;
        changed();
    }
    // The finished message is announced first and the streaming flag falls last, so the bridge
    // sees the reply's end while streaming still counts as on.
    void endReply()
    {
        messages.back().isStreaming = false;
        changed();
        bridge.streamingChanged(false);
    }

    RecordingEngine engine;
    RecordingSpeaker speaker;
    ManualScheduler clock;
    std::optional<std::string> selected { "tulla" };
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<Message> messages;
    VoiceWorkbenchBridge bridge;
};

TEST_F(VoiceWorkbenchBridgeTest, AStreamedReplyIsSpokenSentenceBySentenceAndTheEngineReturnsToIdleWhenTheSpeechHasDrained)
{
    engine.current = VoiceState::listening;
    startReply("a");
    EXPECT_EQ(engine.current, VoiceState::thinking);
    stream("Hello wor");
    // The chunks join to "Hello world. How are". The full stop now has a space after it, so the
    // first sentence is complete although it came in two pieces, and "How are" is held back.
    stream("ld. How are");
    EXPECT_EQ(speaker.queued, (std::vector<std::string> { "Hello world." }));
    EXPECT_EQ(engine.current, VoiceState::speaking);
    stream(" you?");
    EXPECT_EQ(speaker.queued.size(), 1u) << "a mark at the very end waits for what follows";

    endReply();
    // The end of the reply releases the held "How are you?", since nothing more can follow its
    // question mark.
    EXPECT_EQ(speaker.queued, (std::vector<std::string> { "Hello world.", "How are you?" }));
    EXPECT_EQ(speaker.finished, 1);
    // Idle only once the speech output has spoken everything.
    clock.advance(std::chrono::milliseconds(300));
    // The speaker still reports busy, so the passing of time alone must not end the speaking
    // state.
    EXPECT_EQ(engine.current, VoiceState::speaking);
    speaker.busy = false;
    // The bridge looks at the speaker again at an interval, so one more interval after the flag
    // falls is enough to reach idle.
    clock.advance(VoiceWorkbenchBridge::kSpeechDrainPoll);
    EXPECT_EQ(engine.current, VoiceState::idle);
    EXPECT_EQ(engine.reasons, (std::vector<std::string> { "chat stream begin", "first chat sentence ready", "chat done — workbench bridge" }));
    // A poll still armed here would go on running after the turn is over.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(VoiceWorkbenchBridgeTest, SentencesAreCutAtAMarkAndWhiteSpaceOnly)
{
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> whileStreaming;
        std::vector<std::string> atTheEnd;
    };
    // In "3.14" the point is followed by a digit, so it cuts nothing. "Really?" is held until the
    // next chunk brings its space. Line breaks count as white space and are trimmed from the
    // spoken text, and a reply made of blanks speaks nothing, even at its end.
    const std::vector<Case> cases {
        { { "Done!\n\nNext" }, { "Done!" }, { "Done!", "Next" } },
        { { "Pi is 3.14 or so" }, {}, { "Pi is 3.14 or so" } },
        { { "Really?", " Yes. ", "No" }, { "Really?", "Yes." }, { "Really?", "Yes.", "No" } },
        { { "Ça va.", " Très bien!" }, { "Ça va." }, { "Ça va.", "Très bien!" } },
        { { "  \n" }, {}, {} },
    };
    int reply = 0;
    for (const auto& c : cases) {
        // One bridge serves all the cases, so each starts with an emptied queue and a reply id of
        // its own, r1, r2 and so on; text left from one case would show up in the next.
        speaker.queued.clear();
        startReply("r" + std::to_string(++reply));
        for (const auto& chunk : c.chunks)
            stream(chunk);
        EXPECT_EQ(speaker.queued, c.whileStreaming) << c.chunks.front();
        endReply();
        EXPECT_EQ(speaker.queued, c.atTheEnd) << c.chunks.front();
    }
}

TEST_F(VoiceWorkbenchBridgeTest, EachNewTranscriptIsSentOnceAsADesktopTurnForTheSelectedAgent)
{
    engine.transcript = "What is the weather like?";
    bridge.transcriptCounterChanged(0);
    EXPECT_TRUE(sent.empty()) << "no transcript has been made yet";
    bridge.transcriptCounterChanged(1);
    // The same counter value again stands for a transcript already sent, so the list stays at one
    // entry.
    bridge.transcriptCounterChanged(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::pair<std::string, std::string> { "What is the weather like?", "tulla" }));

    engine.transcript = " \t ";
    // The counter moves on but the text is blanks and a tab, so no turn is sent for it.
    bridge.transcriptCounterChanged(2);
    EXPECT_EQ(sent.size(), 1u);

    // A line break is no blank: the text goes as the engine wrote it.
    engine.transcript = "\nOpen the canvas ";
    selected.reset();
    // With no agent selected, the turn goes to the engine's active one, "vello". The step from 2
    // to 4 sends one turn, not two, and the lower 3 that follows sends none.
    bridge.transcriptCounterChanged(4);
    bridge.transcriptCounterChanged(3);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::pair<std::string, std::string> { "\nOpen the canvas ", "vello" }));
}

TEST_F(VoiceWorkbenchBridgeTest, WithTheSpeakerMutedNothingIsSpokenAndTheEngineThinksUntilTheEnd)
{
    engine.muted = true;
    startReply("a");
    // Both sentences are complete and would be queued with the speaker on. Muted, they leave the
    // queue empty and the engine never gets the reason for speaking.
    stream("Quiet now. Very quiet. ");
    EXPECT_EQ(engine.current, VoiceState::thinking);
    endReply();
    EXPECT_TRUE(speaker.queued.empty());
    // The closing reason is there without the clock being moved: nothing was queued, so the
    // speaker was never busy.
    EXPECT_EQ(engine.reasons, (std::vector<std::string> { "chat stream begin", "chat done — workbench bridge" }));
}

TEST_F(VoiceWorkbenchBridgeTest, ANewReplyDropsTheUnfinishedSentenceOfTheOneBefore)
{
    startReply("a");
    stream("An unfinished thought");
    // Sent again before the first reply ended: its end comes late.
    startReply("b");
    // This end belongs to reply "a", while "b" is already being followed. Taking it for the end of
    // "b" would lose "Fresh start."
    bridge.streamingChanged(false);
    stream("Fresh start.");
    endReply();
    EXPECT_EQ(speaker.queued, (std::vector<std::string> { "Fresh start." }));
}

TEST_F(VoiceWorkbenchBridgeTest, TheLastWordsOfAReplyThatArriveWithItsEndAreStillSpoken)
{
    startReply("a");
    stream("First part. Sec");
    // The text grows without a call to changed, so the bridge has seen no more than "Sec" of the
    // second sentence. It must read the content again when the end is announced.
    messages.back().content += "ond part.";
    endReply();
    EXPECT_EQ(speaker.queued, (std::vector<std::string> { "First part.", "Second part." }));
}

TEST_F(VoiceWorkbenchBridgeTest, AStreamEndWithoutAFollowedReplyChangesNothing)
{
    // The engine is already thinking for some other cause. With a user's message last there is no
    // reply to follow, so the end of streaming must not push the engine to idle, close the speech
    // queue or arm a poll.
    engine.current = VoiceState::thinking;
    messages.push_back({ .id = "u", .isAssistant = false, .isStreaming = false, .content = "hello" });
    changed();
    bridge.streamingChanged(false);
    EXPECT_TRUE(engine.reasons.empty());
    EXPECT_EQ(speaker.finished, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

} // namespace
} // namespace kiv::workbench::test
