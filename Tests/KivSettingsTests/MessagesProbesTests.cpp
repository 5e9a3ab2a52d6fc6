// What the iMessage setup reads of a Mac home: the Messages database as a
// real SQLite file of its schema, and the iMessage preferences as an XML
// property list; and the allowed senders as the Messaging section stores them.

#include "KivSettingsCore/MessagesProbes.h"
#include "KivSettingsCore/MessagingAllowlist.h"
#include "KivTestSupport/MessagesHome.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiv::settings {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class MessagesProbesTest : public ::testing::Test {
protected:
    // Each call builds a new probe whose clock returns the fixture's fixed `now`, so an age
    // written as now - 4min is exact however long the test takes.
    MessagesProbes probes() const
    {
        return MessagesProbes({ home.path() }, [now = now] { return now; });
    }

    kiv::test::TempDir home;
    // Takes its path from `home`, so `home` has to stay declared above it: members are built in
    // declaration order.
    kiv::test::MessagesHome messages { home.path() };
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(MessagesProbesTest, TheTestMessageIsTheNewestReceivedOneOfTheLastFiveMinutes)
{
    messages.createDatabase();
    EXPECT_EQ(probes().findRecentInboundTestMessage(), std::nullopt) << "an empty database";

    // Each of these rows breaks a single condition: the first is six minutes old, the second is
    // recent and has the phrase but was sent by the user, the third lacks the space. One row
    // getting through would show which condition was lost.
    messages.addMessage("kiv test", now - 6min);
    messages.addMessage("  KIV Test sent by me  ", now - 1min, /*fromMe*/ true);
    messages.addMessage("kivtest without the space", now - 1min);
    EXPECT_EQ(probes().findRecentInboundTestMessage(), std::nullopt) << "too old, sent by the user, or no phrase";

    messages.addMessage("\n\n  hey KIV TEST! from the phone \n", now - 4min);
    EXPECT_EQ(probes().findRecentInboundTestMessage(), "hey KIV TEST! from the phone") << "any capitals, anywhere, trimmed";
    // The two-minute-old row goes in before the three-minute-old one, so choosing the last
    // inserted row would return "older Kiv Test". The date has to decide.
    messages.addMessage("second kiv test", now - 2min);
    messages.addMessage("older Kiv Test", now - 3min);
    EXPECT_EQ(probes().findRecentInboundTestMessage(), "second kiv test") << "the newest wins, whatever the row order";
}

TEST_F(MessagesProbesTest, AMissingOrUnreadableDatabaseAnswersNoneAndNoAccess)
{
    EXPECT_FALSE(probes().databaseExists());
    EXPECT_FALSE(probes().probeFullDiskAccess());
    EXPECT_EQ(probes().findRecentInboundTestMessage(), std::nullopt);
    // SQLite's default way of opening creates a missing file. This check comes after the three
    // probes, so it notices if one of them did so.
    EXPECT_FALSE(base::fileExists(messages.databasePath())) << "looking makes no file";

    ASSERT_TRUE(base::createDirectories(home.path() + "/Library/Messages"));
    ASSERT_TRUE(base::writeFileAtomically(messages.databasePath(), "SQL"));
    EXPECT_FALSE(probes().probeFullDiskAccess()) << "fewer than four bytes";
    // The access probe needs four readable bytes and doesn't care what they say, so plain text
    // passes it while the message lookup on the same file finds nothing.
    ASSERT_TRUE(base::writeFileAtomically(messages.databasePath(), "not a database at all"));
    EXPECT_TRUE(probes().probeFullDiskAccess());
    EXPECT_EQ(probes().findRecentInboundTestMessage(), std::nullopt) << "a file that is no database";
}

TEST_F(MessagesProbesTest, HandlesComeFromTheLoginAliasesPhonesFirstEachOnce)
{
    struct Case {
        const char* what;
        Strings aliases;
        Strings handles;
    };
    const std::vector<Case> cases {
        { "markers dropped, the repeat once", { "E:a@b.com", "P:+15551234567", "E:a@b.com" }, { "+15551234567", "a@b.com" } },
        { "a bare marker disappears", { "E:", "P:", "E:z@x.org" }, { "z@x.org" } },
        { "digits without a plus are a phone", { "E:b@x.org", "P:5551234", "E:A@x.org", "P:+4930123" }, { "+4930123", "5551234", "A@x.org", "b@x.org" } },
        { "nothing else is changed", { " E:Mixed@Case.COM " }, { " Mixed@Case.COM " } },
    };
    for (const auto& [what, aliases, handles] : cases) {
        messages.writeAliases(aliases);
        EXPECT_EQ(probes().detectiMessageHandles(), handles) << what;
    }
}

TEST_F(MessagesProbesTest, PreferencesWithoutAStringArrayOfAliasesGiveNoHandles)
{
    EXPECT_EQ(probes().detectiMessageHandles(), Strings {}) << "no file";
    // In turn: another key, a string in place of the array, an array with one integer in it, an
    // array as the root, and XML that breaks off. The integer costs the whole list, not just its
    // own entry.
    for (const auto* body : {
             "<dict><key>Other</key><array><string>E:a@b.com</string></array></dict>",
             "<dict><key>LoginAliases</key><string>E:a@b.com</string></dict>",
             "<dict><key>LoginAliases</key><array><string>E:a@b.com</string><integer>5</integer></array></dict>",
             "<array><string>E:a@b.com</string></array>",
             "<dict><key>LoginAliases</key><array><string>E:a@b.com</string>",
         }) {
        messages.writePreferences(body);
        EXPECT_EQ(probes().detectiMessageHandles(), Strings {}) << body;
    }
    // The first alias is valid, so only the size can explain the empty answer. The second alone is
    // as long as the limit, and the markup around it takes the file past it.
    messages.writeAliases({ "E:a@b.com", std::string(MessagesProbes::kMaxPreferencesBytes, 'x') });
    EXPECT_EQ(probes().detectiMessageHandles(), Strings {}) << "a file past the size limit is not read";
}

TEST(MessagingAllowlistTest, TheTypedLineIsStoredAsItsTrimmedNonEmptyPiecesInOrder)
{
    struct Case {
        const char* typed;
        Strings stored;
    };
    const std::vector<Case> cases {
        { "a@b.com, , +1 555 ,,", { "a@b.com", "+1 555" } },
        { "\tA@B.com,a@b.com,A@B.com", { "A@B.com", "a@b.com", "A@B.com" } },
        { "", {} },
        { " ,\t, ", {} },
    };
    kiv::test::TempDir folder;
    defaults::UserDefaults settings(folder.file("defaults.json"));
    for (const auto& [typed, stored] : cases) {
        // The cases share one settings object, so the third also shows that an empty line replaces
        // the three entries stored before it.
        ASSERT_TRUE(MessagingAllowlist::store(settings, MessagingAllowlist::parse(typed)));
        EXPECT_EQ(settings.stringArrayForKey(MessagingAllowlist::kAllowlistKey), stored) << typed << ": an empty list is an empty array";
    }
    ASSERT_TRUE(MessagingAllowlist::store(settings, { "a@b.com", "+1 555" }));
    EXPECT_EQ(MessagingAllowlist::text(MessagingAllowlist::stored(settings)), "a@b.com, +1 555");
    ASSERT_TRUE(settings.setObject(MessagingAllowlist::kAllowlistKey, nlohmann::json::array({ "a@b.com", 5 })));
    EXPECT_EQ(MessagingAllowlist::stored(settings), Strings {}) << "a list with anything but texts reads as empty";
}

} // namespace
} // namespace kiv::settings
