// The chat session against a scripted gateway on 127.0.0.1 and a real
// conversation store in a temporary folder; time moves by hand.

#include "ChatSessionHarness.h"

#include "KivBase/Files.h"
#include "KivConversation/TurnEventBus.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "KivBase/NlohmannJson.h"

namespace kiv::chat::test {
namespace {

using namespace std::chrono_literals;

// Plays whole exchanges through a chat session and checks what a person would see in the bubbles
// and, where a StoreServices is passed in, what ends up on disk. Replies arrive and turns are
// stored in the background, so results are read after waitForReply or waitFor has let the event
// loop run. Rules that depend on time are reached by advancing the manual clock. The harness is
// declared after the gateway, clock and store because it uses them until it is destroyed. The
// restore tests destroy the first session and build a second one on the same folder.
kiv::test::ScriptedReply eventStream(const std::vector<nlohmann::json>& events)
{
    // Each event becomes a data line closed by a blank line and travels as a chunk of its own. A
    // test can therefore gate chunk 1 and know that chunk 0 still goes out.
    kiv::test::ScriptedReply reply { .status = 200, .headers = { { "Content-Type", "text/event-stream" } } };
    for (const auto& event : events)
        reply.chunks.push_back({ .pauseBefore = {}, .bytes = "data: " + event.dump() + "\n\n" });
    return reply;
}

// The content is just the three letters png, not a picture: the tests compare names and counts and
// nothing here decodes it. The random id keeps several attachments of one message apart.
Attachment namedAttachment(std::string name)
{
    return Attachment { Uuid::random(), std::move(name), Attachment::Kind::image, Attachment::Bytes { "png", "image/png" }, 3, false };
}

// Holds the folder and the bus shared by the session under test and the test's own reads. The
// services point at bus and the opener captures this, so the object must stay in place and outlive
// the harness.
struct StoreServices {
    kiv::test::TempDir folder;
    conversation::TurnEventBus bus;
    ChatTurnServices services()
    {
        ChatTurnServices services;
        services.turnEvents = &bus;
        services.openConversationStore = [this] {
            return conversation::ConversationStore::create(folder.path(), conversation::StoreOptions { .bus = &bus });
        };
        return services;
    }
    // Opens a fresh store on every call, so it reports what is on disk and not what the session
    // remembers. A store that fails to open and a read that fails both look like an empty list,
    // which is why callers poll for a size. Opening also stores turns still kept in the folder, so
    // a call can change what it reads.
    std::vector<conversation::Turn> turns(const Uuid& id)
    {
        auto store = conversation::ConversationStore::create(folder.path(), conversation::StoreOptions { .bus = &bus });
        return store ? (*store)->turns(id).value_or(std::vector<conversation::Turn> {}) : std::vector<conversation::Turn> {};
    }
};

TEST(ChatSessionTest, UserBubblesNameTheirAttachmentsAndOnlyTheNewMessageCarriesThem)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Nice." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    ChatSessionHarness harness(gateway.baseUrl(), clock);
    auto& session = *harness.session;

    // Blank text without attachments is no message: it makes no bubble and no request. The index
    // used on gateway.requests() further down counts on that.
    session.send(" \n ", {}, std::nullopt, std::nullopt, std::nullopt, "desktop");
    EXPECT_TRUE(session.messages().empty());
    EXPECT_FALSE(session.isStreaming());

    // Empty text is accepted when something is attached, and words stand in for it: a single
    // attachment is named, three are counted.
    session.send("", { namedAttachment("photo.png") }, "scout", std::nullopt, std::nullopt, "desktop");
    ASSERT_TRUE(harness.waitForReply());
    session.send("", { namedAttachment("a.png"), namedAttachment("b.png"), namedAttachment("c.png") }, "scout",
        std::nullopt, std::nullopt, "desktop");
    ASSERT_TRUE(harness.waitForReply());

    const auto& messages = session.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].content, "[Attachment: photo.png]");
    EXPECT_EQ(messages[1].content, "Nice.");
    EXPECT_EQ(messages[1].status, ChatMessage::Status::idle);
    EXPECT_EQ(messages[1].agentName, "scout");
    EXPECT_EQ(messages[2].content, "[3 attachments]");

    // Request 1 belongs to the second send. It carries the first question, its reply and the new
    // question, three messages; the bubble waiting for the second reply is not among them.
    auto second = nlohmann::json::parse(gateway.requests().at(1).body);
    ASSERT_EQ(second["messages"].size(), 3u);
    // Attachments travel with the message they were added to and are not sent again on later
    // turns, so a thread with pictures does not upload them each time.
    EXPECT_FALSE(second["messages"][0].contains("attachments"));
    EXPECT_EQ(second["messages"][2]["content"], "[3 attachments]");
    EXPECT_EQ(second["messages"][2]["attachments"].size(), 3u);
}

// The follow-up is sent from inside the signal that reports the end of streaming, while the
// session is still finishing the first reply. Whatever it does after the signal must not undo the
// state the new send has just set up.
TEST(ChatSessionTest, ASendMadeWhenTheLastReplyEndsGetsItsOwnReply)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Nice." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    ChatSessionHarness harness(gateway.baseUrl(), clock);
    auto& session = *harness.session;
    bool followedUp = false;
    // isStreaming is tested first, so a signal for the start of a reply does not use up the flag.
    // std::exchange sets the flag before send runs; without it the end of each reply would send
    // another message without end.
    QObject::connect(&session, &ChatViewModel::isStreamingChanged, &session, [&] {
        if (!session.isStreaming() && !std::exchange(followedUp, true))
            session.send(QString("and then?"));
    });

    session.send(QString("hello"));
    // Not streaming is also true once the first reply has ended, so followedUp is what ties this
    // wait to the second one.
    ASSERT_TRUE(harness.waitFor([&] { return followedUp && !session.isStreaming(); }));
    ASSERT_EQ(session.messages().size(), 4u);
    EXPECT_EQ(session.messages()[2].content, "and then?");
    EXPECT_EQ(session.messages()[3].content, "Nice.");
    EXPECT_EQ(gateway.requests().size(), 2u);
}

// Escape's path: the reply ends where it stands, marked as cut, and what
// the server sends after that never reaches the bubble.
TEST(ChatSessionTest, StoppingAReplyKeepsWhatCameMarksItCutAndIgnoresTheRest)
{
    kiv::test::TestHttpServer gateway;
    auto held = std::make_shared<kiv::test::ChunkGate>();
    auto reply = eventStream({ { { "type", "token" }, { "text", "Whiskers is" } }, { { "type", "token" }, { "text", " a classic." } },
        { { "type", "done" } } });
    // Chunk 0 goes out at once and chunk 1 waits for the gate, which fixes the moment of the stop:
    // "Whiskers is" is shown and " a classic." has not been sent.
    reply.chunks[1].gate = held;
    gateway.reply("POST", "/v1/chat/stream", reply);
    ManualScheduler clock;
    ChatSessionHarness harness(gateway.baseUrl(), clock);
    auto& session = *harness.session;

    // The return value tells whether there was a reply to stop. It is false before the first send
    // and false again at the end, once the reply has been stopped.
    EXPECT_FALSE(session.stopReply());
    session.send(QString("What is a good name for a cat?"));
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() == 2 && session.messages()[1].content == "Whiskers is"; }));
    EXPECT_TRUE(session.stopReply());
    EXPECT_FALSE(session.isStreaming());
    // The stream's reader has been joined; what it had handed the main
    // queue before is all that can still arrive.
    held->open();
    QCoreApplication::processEvents();
    ASSERT_EQ(session.messages().size(), 2u);
    // The mark stands after a blank line under the kept text. A late token that still got through
    // would show up in this exact comparison.
    EXPECT_EQ(session.messages()[1].content, "Whiskers is\n\n[reply cut off]");
    EXPECT_FALSE(session.messages()[1].isStreaming);
    EXPECT_FALSE(session.stopReply());
}

TEST(ChatSessionTest, AnErrorOnAnEmptyBubbleIsShownInItAndStoresNoAssistantTurn)
{
    kiv::test::TestHttpServer gateway;
    // The failure comes before any token, so the bubble has no text to keep and the error takes
    // its place.
    gateway.reply("POST", "/v1/chat/stream", { .status = 500, .headers = {}, .body = "oops\n" });
    ManualScheduler clock;
    StoreServices store;
    ChatSessionHarness harness(gateway.baseUrl(), clock, store.services());
    auto& session = *harness.session;

    session.send(QString("hello"));
    ASSERT_TRUE(harness.waitForReply());
    ASSERT_EQ(session.messages().size(), 2u);
    // The body's trailing newline is trimmed, so "oops\n" reads as "oops". The bubble puts a
    // warning sign before the words, while errorMessage holds them bare.
    EXPECT_EQ(session.messages()[1].content, "\u26A0\uFE0F brain HTTP 500: oops");
    EXPECT_EQ(session.messages()[1].status, ChatMessage::Status::error);
    EXPECT_EQ(session.errorMessage(), "brain HTTP 500: oops");

    std::vector<conversation::Turn> turns;
    // The lambda assigns turns while it polls, so the checks below look at the very list that met
    // the condition. The question is stored even though its reply failed.
    ASSERT_TRUE(harness.waitFor([&] { return !(turns = store.turns(session.conversationId())).empty(); }));
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].role, conversation::Role::user);
    EXPECT_EQ(turns[0].surface, "desktop");
}

// Whatever ends a reply after its text (the server's error, the stream
// breaking off), the bubble keeps the text, marked as cut with the words
// under it, and the store keeps the reply as the bubble shows it.
TEST(ChatSessionTest, AReplyCutAfterItsTextKeepsItMarkedWithTheWordsAndIsStored)
{
    struct Case {
        std::string_view ending;
        kiv::test::ScriptedReply reply;
        std::string shown;
    };
    auto broken = eventStream({ { { "type", "token" }, { "text", "Partial" } }, { { "type", "token" }, { "text", " answer" } } });
    // Hanging up after two tokens, with no done event, makes this a transport failure. In the
    // other case the stream itself ends properly and the error is one of its events.
    broken.ending = kiv::test::ReplyEnding::hangUp;
    // In the first case a cost and a done event still follow the error, and they must not turn the
    // bubble back to idle. The second case gives its text up to the warning sign, because the
    // transport's own words are not fixed here.
    std::vector<Case> cases {
        { "the server's error event",
            eventStream({ { { "type", "token" }, { "text", "Partial" } }, { { "type", "token" }, { "text", " answer" } },
                { { "type", "error" }, { "message", "Ollama says: boom." } }, { { "type", "cost" }, { "inputTokens", 0 }, { "outputTokens", 2 } },
                { { "type", "done" } } }),
            "Partial answer\n\n[reply cut off]\n\n\u26A0\uFE0F Ollama says: boom." },
        { "a stream that broke off", broken, "Partial answer\n\n[reply cut off]\n\n\u26A0\uFE0F " },
    };
    for (auto& [ending, reply, shown] : cases) {
        SCOPED_TRACE(ending);
        // Gateway, clock, store and harness are made anew for each case, so the second case cannot
        // count turns stored by the first.
        kiv::test::TestHttpServer gateway;
        gateway.reply("POST", "/v1/chat/stream", reply);
        ManualScheduler clock;
        StoreServices store;
        ChatSessionHarness harness(gateway.baseUrl(), clock, store.services());
        auto& session = *harness.session;

        session.send(QString("Tell me a story"));
        ASSERT_TRUE(harness.waitForReply());
        ASSERT_EQ(session.messages().size(), 2u);
        const auto& bubble = session.messages()[1];
        // Compares the beginning only, to leave room for the transport's words in the second case.
        EXPECT_TRUE(bubble.content.starts_with(shown)) << bubble.content;
        EXPECT_EQ(bubble.status, ChatMessage::Status::error);
        std::vector<conversation::Turn> turns;
        ASSERT_TRUE(harness.waitFor([&] { return (turns = store.turns(session.conversationId())).size() == 2; })) << turns.size() << " turns stored";
        EXPECT_EQ(turns[1].role, conversation::Role::assistant);
        // Compared with the bubble and not with shown, so the words that shown leaves out must
        // match in the store too.
        EXPECT_EQ(turns[1].content, bubble.content);
    }
}

// Exchanges made elsewhere (the phone, the coding agent) go in whole, the
// question and then its reply; one that arrives while the session's own
// reply streams waits for it, so it never stands between that reply and its
// question. A reply alone cannot be injected; a blank question stores nothing.
TEST(ChatSessionTest, AnExchangeFromElsewhereIsStoredWholeAndAfterTheReplyThisSessionAwaits)
{
    auto gate = std::make_shared<kiv::test::ChunkGate>();
    auto reply = eventStream({ { { "type", "token" }, { "text", "Once upon" } }, { { "type", "token" }, { "text", " a time." } }, { { "type", "done" } } });
    reply.chunks[1].gate = gate;
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", reply);
    ManualScheduler clock;
    StoreServices store;
    ChatSessionHarness harness(gateway.baseUrl(), clock, store.services());
    auto& session = *harness.session;

    session.send(QString("Tell me a story"));
    // Half the reply is on show and the gate holds the other half, so the exchange injected next
    // is certain to arrive in mid-reply.
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().back().content == "Once upon"; }));
    // Both lines have to wait until "Once upon a time." is complete. They end up as entries 2 and
    // 3 of the five expected below.
    session.injectExchange({ .question = { "Build a weather module for me." }, .reply = InjectedLine { "The weather module is built.", std::nullopt, "CC" },
        .surface = "ios" });
    // The blank question takes its answer down with it. Had the answer been kept, the list at the
    // end would hold six entries instead of five.
    session.injectExchange({ .question = { "  " }, .reply = InjectedLine { "an answer to nothing" }, .surface = "ios" });
    gate->open();
    ASSERT_TRUE(harness.waitForReply());
    // A question without a reply is allowed and becomes a single user turn. No reply is streaming
    // by now, so it has nothing to wait for.
    session.injectExchange({ .question = { "And the tides?" }, .surface = "ios" });

    const std::vector<std::pair<conversation::Role, std::string>> expected { { conversation::Role::user, "Tell me a story" },
        { conversation::Role::assistant, "Once upon a time." }, { conversation::Role::user, "Build a weather module for me." },
        { conversation::Role::assistant, "The weather module is built." }, { conversation::Role::user, "And the tides?" } };
    std::vector<conversation::Turn> turns;
    // Waits for at least the expected number, so one turn too many ends the wait and shows up in
    // the comparison of the whole list.
    ASSERT_TRUE(harness.waitFor([&] { return (turns = store.turns(session.conversationId())).size() >= expected.size(); })) << turns.size();
    std::vector<std::pair<conversation::Role, std::string>> stored;
    for (const auto& turn : turns)
        stored.emplace_back(turn.role, turn.content);
    EXPECT_EQ(stored, expected);
    ASSERT_EQ(session.messages().size(), expected.size()) << "the transcript shows them in the same order";
    EXPECT_EQ(session.messages()[3].agentName, std::optional<std::string>("CC"));
}

// The sqlite3 shell holds conversation.db, as a SQLite browser may: the
// turns are kept in order and the session says so; once the file is free
// the next retry, on the test's own clock, stores them all.
TEST(ChatSessionTest, TurnsSentWhileAnotherProgramHoldsTheStoreAreKeptSaidAndStoredInOrderOnceItIsFree)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Noted." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    StoreServices store;
    // The clock is handed over a second time for the store's retries, so a retry falls due when
    // the test advances it and not after real seconds.
    ChatSessionHarness harness(gateway.baseUrl(), clock, store.services(), true, &clock);
    auto& session = *harness.session;
    // The store is opened in the background. Taking the lock before the file exists would leave
    // nothing to hold, and this test is about a store that opened well and was held afterwards.
    ASSERT_TRUE(harness.waitFor([&] { return std::filesystem::exists(store.folder.file("conversation.db")); }));

    kiv::test::SQLiteShellLock shell(store.folder.file("conversation.db"));
    ASSERT_TRUE(shell.hold()) << shell.problem;
    for (const auto* sentence : { "My dentist appointment is on Tuesday at nine", "And the vet on Friday" }) {
        session.send(QString(sentence));
        ASSERT_TRUE(harness.waitForReply());
    }
    // Two questions and their two replies make four. A separate KeptTurns reads them from the
    // folder, which shows they are on disk and not just in the session.
    ASSERT_TRUE(harness.waitFor([&] { return conversation::KeptTurns(store.folder.path()).turnIds().size() == 4; }));
    ASSERT_TRUE(session.storeNotice());
    EXPECT_EQ(*session.storeNotice(), "This chat is not saved yet: another program holds " + store.folder.file("conversation.db")
            + "; close it there. It is kept here and saved as soon as the file is free.");
    // Makes the retry due while the shell still holds the file. A try that fails must leave the
    // notice standing.
    clock.advance(ChatViewModel::kUnsavedRetryDelay);
    EXPECT_TRUE(session.storeNotice()) << "still held: still kept";

    // The try still under way stores them once the file is free.
    ASSERT_TRUE(shell.release());
    // What is streamed to EXPECT_TRUE is evaluated just when the check fails, and then the notice
    // is still set and can be dereferenced.
    EXPECT_TRUE(harness.waitFor([&] { return !session.storeNotice(); })) << *session.storeNotice();
    // Reading opens a store, and opening stores kept turns by itself. Reading after the notice has
    // gone shows that the session's own try did the work.
    auto turns = store.turns(session.conversationId());
    std::vector<std::string> stored;
    for (const auto& turn : turns)
        stored.push_back(turn.content);
    EXPECT_EQ(stored, (std::vector<std::string> { "My dentist appointment is on Tuesday at nine", "Noted.", "And the vet on Friday", "Noted." }));
}

// The session follows the kept-turns file: once the turns are stored, by
// another store opened on the folder (the brain's, as it opens) or by the
// session's own try, the notice goes at once.
TEST(ChatSessionTest, TheKeptNoticeGoesAsSoonAsTheKeptTurnsAreStoredWhoeverStoresThem)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Noted." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    StoreServices store;
    // The last argument names the folder whose kept-turns file is followed; harness.keptTurns,
    // used below, counts the turns waiting there for a conversation.
    ChatSessionHarness harness(gateway.baseUrl(), clock, store.services(), true, &clock, store.folder.path());
    auto& session = *harness.session;
    ASSERT_TRUE(harness.waitFor([&] { return std::filesystem::exists(store.folder.file("conversation.db")); }));
    kiv::test::SQLiteShellLock shell(store.folder.file("conversation.db"));
    ASSERT_TRUE(shell.hold()) << shell.problem;
    session.send(QString("The boiler service is due in March"));
    ASSERT_TRUE(harness.waitForReply());
    // Question and reply both wait, hence 2. The count goes by conversation, so turns kept for
    // another one would not be included.
    ASSERT_TRUE(harness.waitFor([&] { return harness.keptTurns->waitingIn(session.conversationId()) == 2; }));
    ASSERT_TRUE(session.storeNotice());

    // The clock is never advanced in this test, so the notice cannot depend on a retry delay
    // running out: it has to go when the kept turns are stored.
    ASSERT_TRUE(shell.release());
    // The store opened here and the session's own try on its worker may both
    // be storing them; whichever is first, the two turns are there once.
    EXPECT_TRUE(harness.waitFor([&] { return store.turns(session.conversationId()).size() == 2u; }));
    EXPECT_TRUE(harness.waitFor([&] { return !session.storeNotice(); })) << *session.storeNotice();
    EXPECT_EQ(harness.keptTurns->waitingIn(session.conversationId()), 0u);
    // Storing the turns late adds nothing to the transcript: it still shows one question and one
    // reply.
    EXPECT_EQ(session.messages().size(), 2u);
}

// The session ends while the file is still held, as at a quit: its turns
// wait on disk, and the next store opened on the folder, once the file is
// free, stores them in their order and their conversation, once however
// often it is opened.
TEST(ChatSessionTest, TurnsStillKeptWhenTheSessionEndsAreStoredOnceByTheNextStoreOpened)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Noted." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    StoreServices store;
    const auto kept = store.folder.file(conversation::KeptTurns::kFileName);
    std::optional<Uuid> conversation;
    {
        ChatSessionHarness harness(gateway.baseUrl(), clock, store.services(), true, &clock);
        ASSERT_TRUE(harness.waitFor([&] { return std::filesystem::exists(store.folder.file("conversation.db")); }));
        kiv::test::SQLiteShellLock shell(store.folder.file("conversation.db"));
        ASSERT_TRUE(shell.hold()) << shell.problem;
        for (const auto* sentence : { "The plumber is booked for Friday at ten", "And the painter on Monday" }) {
            harness.session->send(QString(sentence));
            ASSERT_TRUE(harness.waitForReply());
        }
        // Copied out before the session is destroyed, because the id is what finds the turns again
        // afterwards.
        conversation = harness.session->conversationId();
        ASSERT_TRUE(harness.waitFor([&] { return harness.session->storeNotice().has_value(); }));
        // The session ends before the shell lets go. In the other order its own try could still
        // store the turns, and the kept file would not be put to the test.
        harness.session.reset();
        // A failed read counts as 0 through value_or and so fails the check instead of passing
        // unnoticed.
        EXPECT_EQ(conversation::KeptTurns(store.folder.path()).turns().value_or(std::vector<conversation::KeptTurn> {}).size(), 4u);
        ASSERT_TRUE(shell.release());
    }
    const std::vector<std::string> inOrder { "The plumber is booked for Friday at ten", "Noted.", "And the painter on Monday", "Noted." };
    // The first opening stores the kept turns and removes their file. The second has nothing left
    // to store and must find the same four turns, not eight.
    for (int opening = 0; opening < 2; ++opening) {
        auto turns = store.turns(*conversation);
        std::vector<std::string> stored;
        for (const auto& turn : turns)
            stored.push_back(turn.content);
        EXPECT_EQ(stored, inOrder) << "opening " << opening;
        EXPECT_FALSE(std::filesystem::exists(kept));
    }
    auto opened = conversation::ConversationStore::create(store.folder.path(), conversation::StoreOptions { .bus = &store.bus });
    ASSERT_TRUE(opened);
    auto stored = (*opened)->conversation(*conversation);
    ASSERT_TRUE(stored && *stored);
    // The title comes from the first question, so it also shows that the turns went in from the
    // oldest on.
    EXPECT_EQ((*stored)->title, "The plumber is booked for Friday at ten");
    // Counts the whole store and not one conversation, so copies stored under another id would be
    // noticed here.
    EXPECT_EQ((*opened)->turnCount().value_or(0), 4);
}

TEST(ChatSessionTest, AFailedBuildIsExplainedOnceUnlessTheAgentJustDidItself)
{
    ManualScheduler clock;
    // Nothing is sent in this test, so no gateway runs; the address is needed just to build the
    // client.
    ChatSessionHarness harness("http://127.0.0.1:1", clock);
    auto& session = *harness.session;
    // Running the event loop after the post lets the session handle it before the messages are
    // counted.
    auto failBuild = [&] {
        harness.notifications.post("kiv.forge.failed", { { "error", "line1" }, { "targetAppID", "app.x" }, { "jobId", "j1" } });
        QCoreApplication::processEvents();
    };

    failBuild();
    ASSERT_EQ(session.messages().size(), 1u);
    EXPECT_EQ(session.messages()[0].content, "The build for `app.x` failed.\n\n    line1\n\nWant me to look at the code and try again?");
    EXPECT_EQ(session.messages()[0].status, ChatMessage::Status::failed);

    // The agent's words say "FAILED" in capitals and still count, so the match ignores case. The
    // post that follows at the same instant adds no bubble, and the count stays at 2.
    session.injectAssistantTurn("Build FAILED, I will retry.", "scout", std::nullopt, "desktop");
    failBuild();
    EXPECT_EQ(session.messages().size(), 2u);
    // At exactly 60 seconds the agent's message no longer suppresses the notice.
    clock.advance(60s);
    failBuild();
    ASSERT_EQ(session.messages().size(), 3u);
    // The post names no agent; scout is the name that the injected turn brought into the thread.
    EXPECT_EQ(session.messages()[2].agentName, "scout");

    // Of 501 characters 500 are kept: three e, two newlines and 495 e, then an ellipsis. The
    // newlines count towards the length; the four spaces put before each line, the empty one
    // included, do not.
    std::string longError(501, 'e');
    longError[3] = '\n';
    longError[4] = '\n';
    // The notice just shown says "failed" itself: within the minute it would suppress this one.
    clock.advance(60s);
    // Without a target in the post the text falls back to "your mod".
    harness.notifications.post("kiv.forge.failed", { { "error", longError } });
    QCoreApplication::processEvents();
    auto expected = "    eee\n    \n    " + std::string(495, 'e') + "\u2026";
    EXPECT_EQ(session.messages().back().content, "The build for your mod failed.\n\n" + expected + "\n\nWant me to look at the code and try again?");

    // Older posters spell the target "targetAppId".
    clock.advance(60s);
    harness.notifications.post("kiv.forge.failed", { { "error", "x" }, { "targetAppId", "app.y" } });
    QCoreApplication::processEvents();
    // rfind from position 0 can match at the very start only, so this checks the beginning of the
    // message.
    EXPECT_EQ(session.messages().back().content.rfind("The build for `app.y` failed.", 0), 0u) << session.messages().back().content;
}

TEST(ChatSessionTest, TheLiveTranscriptKeepsFinishedTextAndSkipsARepeatedInjectedReply)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream",
        eventStream({ { { "type", "warmup" }, { "model", "m" } }, { { "type", "token" }, { "text", "Seen." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    ChatSessionHarness harness(gateway.baseUrl(), clock);
    auto& session = *harness.session;

    session.send("look", { namedAttachment("a.png") }, std::nullopt, std::nullopt, std::nullopt, "desktop");
    ASSERT_TRUE(harness.waitForReply());
    session.injectAssistantTurn("Done here.", std::nullopt, std::nullopt, "desktop");
    // Five seconds later the same words, padded with blanks, are taken as a repeat and skipped.
    // Eleven seconds after the first they count as a new message.
    clock.advance(5s);
    session.injectAssistantTurn("  Done here. ", std::nullopt, std::nullopt, "desktop");
    EXPECT_EQ(session.messages().size(), 3u);
    clock.advance(6s);
    session.injectAssistantTurn("Done here.", std::nullopt, std::nullopt, "desktop");
    EXPECT_EQ(session.messages().size(), 4u);

    auto text = base::readFile(harness.liveFile()).value_or("");
    // A file that could not be read gives an empty text, on which parse throws, so the test fails
    // here and not at some later index.
    auto saved = nlohmann::json::parse(text);
    ASSERT_EQ(saved.size(), 4u);
    // The live file holds a note instead of the picture and keeps the typed text apart from it.
    // The restored bubble joins the two with a blank line between them.
    EXPECT_EQ(saved[0]["attachmentSummary"], "[Attachment: a.png — not restored]");
    EXPECT_EQ(saved[0]["content"], "look");
    EXPECT_EQ(saved[1]["content"], "Seen.");
    EXPECT_EQ(saved[1]["surface"], "desktop");
    // nlohmann's json sorts object keys, so dumping the parsed value again yields this text just
    // when the file was written with sorted keys and an indent of two.
    EXPECT_EQ(saved.dump(2), text) << "pretty-printed with sorted keys";

    // A session made later restores the finished text, with the note in place of the attachment.
    harness.session.reset();
    // The services are empty, so the thread can only come back from the live file in
    // harness.folder and not from a conversation store.
    harness.session = std::make_unique<ChatViewModel>(ChatViewModel::Dependencies { .costObserver = *harness.costObserver,
        .client = std::make_shared<ChatStreamClient>(gateway.baseUrl(), harness.http),
        .persistence = ChatHistoryPersistence::open(harness.folder.path()),
        .mainQueue = harness.mainQueue,
        .clock = clock,
        .services = {},
        .notifications = harness.notifications });
    ASSERT_EQ(harness.session->messages().size(), 4u);
    EXPECT_EQ(harness.session->messages()[0].content, "look\n\n[Attachment: a.png — not restored]");
}

// After a relaunch the window's restored thread is the conversation the
// store continues: a turn typed under it is stored in that conversation,
// which keeps its title, and no second conversation is made.
TEST(ChatSessionTest, ATurnTypedUnderARestoredThreadGoesIntoItsConversation)
{
    kiv::test::TestHttpServer gateway;
    gateway.reply("POST", "/v1/chat/stream", eventStream({ { { "type", "token" }, { "text", "Noted." } }, { { "type", "done" } } }));
    ManualScheduler clock;
    StoreServices store;
    ChatSessionHarness harness(gateway.baseUrl(), clock, store.services());
    harness.session->send(QString("The spare key is under the mat"));
    ASSERT_TRUE(harness.waitForReply());
    const auto first = harness.session->conversationId();
    // Both turns must be stored before the session goes, so that the four counted later are two
    // from before the relaunch and two from after it.
    ASSERT_TRUE(harness.waitFor([&] { return store.turns(first).size() == 2; }));

    harness.session.reset();
    // This session gets the same live folder and the same store as the first. The bubbles come
    // back, and new turns must go under the id they belonged to.
    harness.session = std::make_unique<ChatViewModel>(ChatViewModel::Dependencies { .costObserver = *harness.costObserver,
        .client = std::make_shared<ChatStreamClient>(gateway.baseUrl(), harness.http),
        .persistence = ChatHistoryPersistence::open(harness.folder.path()),
        .mainQueue = harness.mainQueue,
        .clock = clock,
        .services = store.services(),
        .notifications = harness.notifications });
    ASSERT_EQ(harness.session->messages().size(), 2u);
    EXPECT_EQ(harness.session->conversationId(), first);
    harness.session->send(QString("Typed after the relaunch"));
    ASSERT_TRUE(harness.waitForReply());
    EXPECT_TRUE(harness.waitFor([&] { return store.turns(first).size() == 4; })) << store.turns(first).size() << " turns in the restored conversation";

    auto reopened = conversation::ConversationStore::create(store.folder.path(), conversation::StoreOptions { .bus = &store.bus });
    ASSERT_TRUE(reopened);
    // The limit of 10 leaves room for a second conversation to appear, which the size check would
    // then catch.
    auto listed = (*reopened)->conversations(10);
    ASSERT_TRUE(listed) << listed.error().description();
    ASSERT_EQ(listed->size(), 1u) << "the relaunch's turn went into another conversation";
    EXPECT_EQ(listed->front().id, first);
    EXPECT_EQ(listed->front().title, "The spare key is under the mat");
}

} // namespace
} // namespace kiv::chat::test
