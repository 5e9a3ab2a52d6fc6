#include "KivBrain/IMessage/IMessageBridge.h"

#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv::brain {
namespace {

class RecordingScriptRunner final : public ScriptRunner {
public:
    ScriptRunResult run(const std::string& script) override
    {
        scripts.push_back(script);
        return next;
    }
    std::vector<std::string> scripts;
    ScriptRunResult next;
};

// Counts the reads that reach the real file.
class CountingDatabase final : public MessagesDatabase {
public:
    explicit CountingDatabase(std::string path)
        : m_file(std::move(path))
    {
    }
    std::vector<IMessageInbound> readNewMessages(std::int64_t since) override
    {
        ++reads;
        return m_file.readNewMessages(since);
    }
    std::optional<std::int64_t> newestRowID() override
    {
        ++reads;
        return m_file.newestRowID();
    }
    int reads { 0 };

private:
    SQLiteMessagesDatabase m_file;
};

// A Messages database with the tables and columns the bridge reads.
class MessagesFixture {
public:
    explicit MessagesFixture(const std::string& path)
        : m_database(std::move(*sqlite::Database::open(path)))
    {
        EXPECT_TRUE(m_database->execute("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, service TEXT);"
                                        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, text TEXT, "
                                        "date INTEGER, handle_id INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, service TEXT);"));
    }

    std::int64_t handle(const std::string& id)
    {
        auto insert = m_database->prepare("INSERT INTO handle (id, service) VALUES (?, 'iMessage');");
        insert->bind(1, id);
        EXPECT_TRUE(insert->run());
        return m_database->lastInsertRowId();
    }

    std::int64_t message(std::int64_t handle, const std::optional<std::string>& text, std::string service = "iMessage", int fromMe = 0)
    {
        auto insert = m_database->prepare("INSERT INTO message (guid, text, date, handle_id, is_from_me, service) VALUES (?, ?, ?, ?, ?, ?);");
        insert->bind(1, "guid-" + std::to_string(++m_count)).bind(2, text).bind(3, std::int64_t { 700'000'000'000'000'000 });
        insert->bind(4, handle).bind(5, fromMe).bind(6, service);
        EXPECT_TRUE(insert->run());
        return m_database->lastInsertRowId();
    }

private:
    std::unique_ptr<sqlite::Database> m_database;
    int m_count { 0 };
};

class IMessageBridgeTest : public ::testing::Test {
protected:
    IMessageBridgeTest()
    {
        settings.setBool(IMessageBridge::enabledKey, true);
        settings.setStringArray(IMessageBridge::allowlistKey, { "(415) 555-2671", "Friend@Example.COM" });
    }

    // Installs the handler without a polling thread: the test polls by hand.
    void install(IMessageBridge::Handler handler)
    {
        settings.setBool(IMessageBridge::enabledKey, false);
        bridge.start(std::move(handler));
        settings.setBool(IMessageBridge::enabledKey, true);
    }

    IMessageBridge::Handler recordingHandler(std::string reply = "ok")
    {
        return [this, reply](const IMessageInbound& message, const BridgeToolPolicy&) {
            handled.push_back(message);
            return std::optional<std::string>(reply);
        };
    }

    kiv::test::TempDir temp;
    defaults::UserDefaults settings { temp.file("settings.json") };
    MessagesFixture fixture { temp.file("chat.db") };
    std::shared_ptr<CountingDatabase> database { std::make_shared<CountingDatabase>(temp.file("chat.db")) };
    std::shared_ptr<RecordingScriptRunner> scripts { std::make_shared<RecordingScriptRunner>() };
    IMessageBridge bridge { { settings, database, scripts } };
    std::vector<IMessageInbound> handled;
};

TEST(IMessageHandleTest, NormalisesPhoneNumbersAndAddresses)
{
    struct Case {
        std::string written;
        std::string normalised;
    };
    for (const auto& [written, normalised] : std::vector<Case> {
             { " (415) 555-2671\n", "+14155552671" },
             { "1-415-555-2671", "+14155552671" },
             { "+44 20 7946 0958", "+442079460958" },
             { "441234567890", "441234567890" },
             { "Friend@Example.COM", "friend@example.com" },
             { "٤١٥٥٥٥٢٦٧١", "+1٤١٥٥٥٥٢٦٧١" },
         })
        EXPECT_EQ(IMessageBridge::normalizeHandle(written), normalised) << written;
}

TEST_F(IMessageBridgeTest, FirstPollStartsFromTheNewestRowInsteadOfTheHistory)
{
    auto friendHandle = fixture.handle("+14155552671");
    fixture.message(friendHandle, "old history");
    auto newest = fixture.message(friendHandle, "also old");
    install(recordingHandler());

    bridge.pollOnce();
    EXPECT_EQ(bridge.storedLastSeenRowID(), newest);
    EXPECT_TRUE(handled.empty());

    fixture.message(friendHandle, "new one");
    bridge.pollOnce();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].text, "new one");
}

TEST_F(IMessageBridgeTest, AnswersAllowedSendersOnlyAndAlwaysAdvances)
{
    bridge.setLastSeenRowID(0);
    auto friendHandle = fixture.handle("+14155552671");
    auto mailHandle = fixture.handle("friend@example.com");
    auto stranger = fixture.handle("+15550001111");
    fixture.message(stranger, "let me in");
    fixture.message(friendHandle, "over sms", "SMS");
    fixture.message(friendHandle, "mine", "iMessage", 1);
    fixture.message(mailHandle, "");
    auto last = fixture.message(friendHandle, "say \"hi\" \\ please");
    install(recordingHandler("He said \"yes\" \\o/"));

    bridge.pollOnce();

    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].senderHandle, "+14155552671");
    EXPECT_EQ(handled[0].guid, "guid-5");
    EXPECT_EQ(bridge.lastSeenRowID(), last);
    ASSERT_EQ(scripts->scripts.size(), 1u);
    EXPECT_EQ(scripts->scripts[0], IMessageBridge::sendScript("He said \"yes\" \\o/", "+14155552671"));
    EXPECT_NE(scripts->scripts[0].find(R"(send "He said \"yes\" \\o/" to targetBuddy)"), std::string::npos) << scripts->scripts[0];

    // Nothing new: the position stays and the stranger is never seen again.
    bridge.pollOnce();
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(IMessageBridgeTest, AnEmptyAllowlistReadsNothingAndKeepsThePosition)
{
    settings.setStringArray(IMessageBridge::allowlistKey, {});
    bridge.setLastSeenRowID(0);
    fixture.message(fixture.handle("+14155552671"), "hello");

    bridge.pollOnce();

    EXPECT_EQ(database->reads, 0);
    EXPECT_EQ(bridge.lastSeenRowID(), 0);
}

TEST_F(IMessageBridgeTest, CatchesUpFiftyMessagesPerPoll)
{
    bridge.setLastSeenRowID(0);
    auto friendHandle = fixture.handle("+14155552671");
    for (int index = 0; index < 120; ++index)
        fixture.message(friendHandle, "message " + std::to_string(index));
    install(recordingHandler(""));

    std::vector<std::size_t> perPoll;
    for (int poll = 0; poll < 3; ++poll) {
        auto before = handled.size();
        bridge.pollOnce();
        perPoll.push_back(handled.size() - before);
    }

    EXPECT_EQ(perPoll, (std::vector<std::size_t> { 50, 50, 20 }));
    EXPECT_TRUE(scripts->scripts.empty()) << "an empty reply sends nothing";
}

TEST_F(IMessageBridgeTest, StartsOnlyWhenSwitchedOnAndStopsOnRequest)
{
    settings.setBool(IMessageBridge::enabledKey, false);
    bridge.start(recordingHandler());
    EXPECT_FALSE(bridge.running());

    settings.setBool(IMessageBridge::enabledKey, true);
    bridge.start(recordingHandler());
    EXPECT_TRUE(bridge.running());
    bridge.stop();
    EXPECT_FALSE(bridge.running());
}

TEST_F(IMessageBridgeTest, AnUnreadableDatabaseGivesNoMessages)
{
    SQLiteMessagesDatabase missing(temp.file("no-such.db"));
    EXPECT_TRUE(missing.readNewMessages(0).empty());
    EXPECT_EQ(missing.newestRowID(), std::nullopt);
}

} // namespace
} // namespace kiv::brain
