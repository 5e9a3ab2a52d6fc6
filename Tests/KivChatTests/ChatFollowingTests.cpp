// Following the phone's turns, the live transcript's reading rules and the
// workbench's open-session notice.

#include "ChatSessionHarness.h"

#include "KivBase/Files.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivConversation/TurnEventBus.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv::chat::test {
namespace {

using conversation::Role;
using conversation::Turn;

TEST(ChatFollowingTest, WhileThePhoneMirrorIsOnTheTranscriptFollowsPhoneTurnsOnly)
{
    kiv::test::TempDir storeFolder;
    // The bus, the flag and the clock are declared before the harness because the session and its
    // callbacks hold references to them; locals are destroyed in reverse order, so the session
    // goes first.
    conversation::TurnEventBus bus;
    std::atomic<bool> mirror { true };
    ChatTurnServices services;
    services.turnEvents = &bus;
    services.isIOSMirrorActive = [&] { return mirror.load(); };
    // The session opens its own store on the same folder and bus as the phone's store below, so a
    // turn appended there reaches it through the shared bus and files.
    services.openConversationStore = [&] {
        return conversation::ConversationStore::create(storeFolder.path(), conversation::StoreOptions { .bus = &bus });
    };
    ManualScheduler clock;
    ChatSessionHarness harness("http://127.0.0.1:1", clock, services);
    auto& session = *harness.session;

    auto phone = conversation::ConversationStore::create(storeFolder.path(), conversation::StoreOptions { .bus = &bus });
    ASSERT_TRUE(phone);
    auto conversation = (*phone)->createConversation(std::string("on the phone"));
    ASSERT_TRUE(conversation);
    // Returns the turn so that a test can match its id with the message shown.
    auto append = [&](std::string content, std::optional<std::string> surface, Role role = Role::user) {
        Turn turn { Uuid::random(), conversation->id, role, std::move(content), std::nullopt, conversation::currentTimestamp(),
            std::nullopt, std::move(surface) };
        EXPECT_TRUE((*phone)->appendTurn(turn));
        return turn;
    };

    // The first phone turn also moves the session to the phone's conversation.
    auto first = append("from the phone", "ios");
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() == 1; }));
    EXPECT_EQ(session.conversationId(), conversation->id);
    EXPECT_EQ(session.messages()[0].id, first.id);

    // Of these three only the reply appears: the desktop turn has the wrong surface and the system
    // note the wrong role, while an assistant turn is shown without any surface.
    append("typed on the desktop", "desktop");
    append("a system note", "ios", Role::system);
    append("the reply", std::nullopt, Role::assistant);
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() == 2; })) << [&] {
        std::string shown;
        for (const auto& message : session.messages())
            shown += message.content + " | ";
        return shown;
    }();
    EXPECT_EQ(session.messages()[1].content, "the reply");

    // A turn that arrives while the mirror is off is skipped for good, not caught up later. Events
    // must run before the flag is set again, or the session would read it as on and show the turn.
    mirror = false;
    append("while the mirror is off", "ios");
    QCoreApplication::processEvents(); // the bus wakes the session at once; it reads the flag then
    mirror = true;
    append("after", "ios");
    // Waiting for at least three and then asserting exactly three makes a surplus message fail on
    // the count instead of running into the time limit.
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() >= 3; }));
    ASSERT_EQ(session.messages().size(), 3u);
    EXPECT_EQ(session.messages()[2].content, "after");
}

TEST(ChatFollowingTest, TheLiveTranscriptReadsBySurfaceAndStartsEmptyFromABadFile)
{
    kiv::test::TempDir folder;
    auto persistence = ChatHistoryPersistence::open(folder.path());
    ASSERT_TRUE(persistence);
    ASSERT_TRUE(base::writeFileAtomically(persistence->filePath(), R"([
        {"id":"not-a-uuid","role":"system","content":"","attachmentSummary":"[Attachment: a.png — not restored]","timestamp":"2025-01-31T09:15:02Z"},
        {"id":"6F1C7A52-3F1E-4D0B-9C56-8A2A4F1E2B10","role":"user","content":"mine","surface":"desktop","timestamp":"2025-01-31T09:15:03Z"},
        {"id":"6F1C7A52-3F1E-4D0B-9C56-8A2A4F1E2B11","role":"user","content":"phone","surface":"ios","timestamp":"2025-01-31T09:15:04Z"}])"));
    // The first entry has no surface, so the desktop filter keeps it, and its invalid id does not
    // discard it. Its system role is read as assistant, and the attachment summary stands in for
    // the empty content. Only the "ios" entry is filtered out.
    auto desktop = persistence->load(std::set<std::string> { "desktop" });
    ASSERT_EQ(desktop.size(), 2u);
    EXPECT_EQ(desktop[0].role, ChatMessage::Role::assistant);
    EXPECT_EQ(desktop[0].content, "[Attachment: a.png — not restored]");
    EXPECT_EQ(desktop[1].content, "mine");
    EXPECT_EQ(persistence->load().size(), 3u);

    // Valid JSON of the wrong shape, an object where an array is expected, must give an empty
    // transcript and a logged warning.
    ASSERT_TRUE(base::writeFileAtomically(persistence->filePath(), R"({"messages":[]})"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(persistence->load().empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Brain.WARN] [ChatHistoryPersistence] load failed ("), std::string::npos);

    persistence->clear();
    testing::internal::CaptureStderr();
    // Clearing again when nothing is left must stay silent, so only this second call is captured.
    persistence->clear();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // One window owns the file: a second session in the process gets none.
    EXPECT_TRUE(ChatHistoryPersistence::openForFirstWindow(folder.path()));
    // The first result was a temporary that is already gone, so the claim lasts for the process
    // and not for the life of the returned object. Another test in this process that made the call
    // earlier would break the expectation above.
    EXPECT_FALSE(ChatHistoryPersistence::openForFirstWindow(folder.path()));
}

TEST(ChatFollowingTest, TheWorkbenchBridgeWaitsForTheWindowAndOpensOnlyNamedConversations)
{
    auto& bridge = WorkbenchChatBridge::shared();
    bridge.setWorkbenchHidden(true); // before the main window exists: nothing to call

    std::vector<bool> shown;
    bridge.setWorkbenchVisible = [&](bool visible) { shown.push_back(visible); };
    // The callback takes visibility, the inverse of the hidden flag. The call made before it was
    // set is not replayed, so exactly two values are recorded.
    bridge.setWorkbenchHidden(true);
    bridge.setWorkbenchHidden(false);
    EXPECT_EQ(shown, (std::vector<bool> { false, true }));
    // The bridge is shared by the whole process and the callback captures a local vector, so it
    // must be removed before the test ends.
    bridge.setWorkbenchVisible = {};

    // A missing key, text that is no UUID and a value that is no string each give no conversation,
    // without throwing. Other keys, such as the agent id below, do not get in the way.
    EXPECT_FALSE(conversationToOpen(nlohmann::json::object()));
    EXPECT_FALSE(conversationToOpen({ { "conversationId", "yesterday" } }));
    EXPECT_FALSE(conversationToOpen({ { "conversationId", 7 } }));
    auto id = Uuid::random();
    EXPECT_EQ(conversationToOpen({ { "conversationId", id.text() }, { "agentId", "scout" } }), id);
}

} // namespace
} // namespace kiv::chat::test
