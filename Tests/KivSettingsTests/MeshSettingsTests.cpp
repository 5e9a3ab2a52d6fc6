// The Mesh section's rules: the relay list over a real settings file, the
// relay URL check, the invite countdown's wording, the invite's QR code as
// a reader decodes it, and the share card's minting, countdown and copy
// feedback over a runtime that answers as the mesh runtime does.

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSettings/MeshInviteQR.h"
#include "KivSettings/MeshInviteQRReader.h"
#include "KivSettings/MeshInviteShareModel.h"
#include "KivSettings/MeshRelayEditorModel.h"
#include "KivSettingsCore/MeshInviteAccept.h"
#include "KivSettingsCore/MeshRelays.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <ZXing/ReadBarcode.h>

#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kiv::settings {
namespace {

using namespace std::chrono_literals;

// Stands as the built-in relay in the tests below, handed to the preferences by their constructor.
constexpr const char* kBuiltIn = "wss://relay.test";

// The members build on one another: the settings file lies in the folder and the preferences work
// on the settings. C++ creates members in the order of declaration and destroys them in reverse,
// so this order must stay.
class MeshRelaysTest : public ::testing::Test {
protected:
    kiv::test::TempDir folder;
    defaults::UserDefaults settings { folder.path() + "/standard.json" };
    MeshRelayPreferences relays { settings, kBuiltIn };

    // Writes raw text past MeshRelayPreferences::save, which is how malformed values get into the
    // file. A failed ASSERT leaves only this helper, not the test that called it.
    void store(const std::string& text) { ASSERT_TRUE(settings.setString(MeshRelayPreferences::kUserDefaultsKey, text)); }
    static std::string entry(const std::string& id, const std::string& url, bool enabled = true)
    {
        return R"({"id":")" + id + R"(","label":"L","url":")" + url + R"(","enabledByDefault":)" + (enabled ? "true" : "false") + "}";
    }
    std::vector<std::string> loadedURLs() const
    {
        std::vector<std::string> urls;
        for (const auto& entry : relays.load())
            urls.push_back(entry.url);
        return urls;
    }
};

// Two different texts that parse as UUIDs. An entry whose id does not parse is not accepted on
// loading.
constexpr const char* kA = "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA";
constexpr const char* kB = "BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB";

TEST_F(MeshRelaysTest, TheBuiltInRelayHeadsWhateverIsStored)
{
    struct Case {
        std::string stored;
        std::vector<std::string> urls;
    };
    // One bad entry discards the whole list: the second entry in the third case has no
    // enabledByDefault, and the valid one before it goes too. An entry with the built-in URL is
    // dropped whatever its letter case, so the built-in relay is not listed twice. Other entries
    // may share a URL if their ids differ.
    const std::vector<Case> cases {
        { "", { kBuiltIn } },
        { "not json", { kBuiltIn } },
        { "[" + entry(kA, "wss://a") + R"(,{"id":")" + kB + R"(","label":"L","url":"wss://b"}])", { kBuiltIn } },
        { "[" + entry(kA, "WSS://RELAY.TEST", false) + "]", { kBuiltIn } },
        { "[" + entry(kA, "wss://same") + "," + entry(kB, "wss://same") + "]", { kBuiltIn, "wss://same", "wss://same" } },
        { "[" + entry("not-a-uuid", "wss://a") + "]", { kBuiltIn } },
    };
    for (const auto& [stored, urls] : cases) {
        // The empty text stands for a key that is absent, which is not the same as a key holding
        // an empty string.
        if (stored.empty())
            ASSERT_TRUE(settings.removeObject(MeshRelayPreferences::kUserDefaultsKey));
        else
            store(stored);
        EXPECT_EQ(loadedURLs(), urls) << stored;
    }
    // The stored entry carries another id, another label and a false flag. The single row that
    // comes back is the built-in one with its own values, so a stored copy cannot rename it or
    // switch it off.
    store("[" + entry(kA, "WSS://relay.test", false) + "]");
    auto loaded = relays.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id.text(), MeshRelayPreferences::kBuiltInID);
    EXPECT_EQ(loaded[0].label, "Kiv Relay (global)");
    EXPECT_TRUE(loaded[0].enabledByDefault);
    // The bad value stays until the next save replaces it.
    store("not json");
    relays.load();
    EXPECT_EQ(settings.stringForKey(MeshRelayPreferences::kUserDefaultsKey), "not json");
}

TEST_F(MeshRelaysTest, SavingStoresTheWholeListAndDefaultIncludesFollowTheFlags)
{
    // Saving stores what it is given and adds no built-in row; that row is put in front on
    // loading.
    relays.save({});
    EXPECT_EQ(settings.stringForKey(MeshRelayPreferences::kUserDefaultsKey), "[]");
    EXPECT_EQ(loadedURLs(), std::vector<std::string> { kBuiltIn });

    auto home = MeshRelayEntry { *Uuid::parse(kA), "Home Pi", "wss://pi:9443/v1/ws", false };
    auto club = MeshRelayEntry { *Uuid::parse(kB), "Club", "wss://club", true };
    relays.save({ home, club });
    auto loaded = relays.load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1], home);
    EXPECT_EQ(loaded[2], club);
    // Home is missing because its flag is false. The built-in relay counts as enabled and comes
    // first, as in the full list.
    EXPECT_EQ(relays.defaultEnabledURLs(), (std::vector<std::string> { kBuiltIn, "wss://club" }));

    // An empty built-in URL means there is no built-in row. These preferences share the settings
    // file, so they see just the two saved entries.
    MeshRelayPreferences none(settings, "");
    EXPECT_EQ(none.load().size(), 2u);
    none.save({});
    EXPECT_TRUE(none.load().empty());
}

TEST(MeshRelayURLTest, OnlyWebSocketURLsWithAHostPass)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host;
    };
    // Space around the text is trimmed, the scheme is matched in any letter case, and a port, path
    // or query may follow the host. A user name and password are refused, although such a URL is
    // well formed. relayHost answers an empty string for each text that does not pass.
    const std::vector<Case> cases {
        { "wss://h", true, "h" },
        { "WSS://h", true, "h" },
        { " wss://h/x \n", true, "h" },
        { "ws://relay.example.test:9443/v1/ws?x=1", true, "relay.example.test" },
        { "https://x", false, "" },
        { "ws://", false, "" },
        { "host", false, "" },
        { "", false, "" },
        { "wss://user:secret@h", false, "" },
        { "wss://h h", false, "" },
    };
    for (const auto& [text, valid, host] : cases) {
        EXPECT_EQ(isValidRelayURL(text), valid) << text;
        EXPECT_EQ(relayHost(text), host) << text;
    }
}

TEST(MeshInviteCountdownTest, TheTwoLargestUnitsOrExpired)
{
    // Seconds are cut, not rounded: 59.9 shows 59s, and 0.4 shows 0s but is not yet expired, which
    // starts at zero. 3599 is 59 x 60 + 59, and 3153600000 is 36500 x 86400. A value beyond a
    // 64-bit integer is held at its limit: 9223372036854775807 seconds are 106751991167300 days
    // and 15 hours, so converting 1e300 must not overflow.
    const std::vector<std::pair<double, const char*>> cases {
        { 0, "Expired" }, { -5, "Expired" }, { 0.4, "Expires in 0s" }, { 59.9, "Expires in 59s" }, { 60, "Expires in 1m 0s" },
        { 3599, "Expires in 59m 59s" }, { 3600, "Expires in 1h 0m" }, { 86399, "Expires in 23h 59m" }, { 86400, "Expires in 1d 0h" },
        { 3153600000.0, "Expires in 36500d 0h" }, { 3153599999.0, "Expires in 36499d 23h" }, { 1e300, "Expires in 106751991167300d 15h" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatInviteRemaining(seconds), text) << seconds;
}

std::string decodedQR(const QImage& image)
{
    // The view made from this image only points at its pixels, so the grey copy has to outlive the
    // reading.
    auto grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The stride is passed on its own because QImage pads each row to a multiple of four bytes;
    // without it rows of other widths would be read askew.
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    auto result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? result.text() : std::string();
}

TEST(MeshInviteQRTest, TheCodeReadsBackAsTheInviteText)
{
    EXPECT_TRUE(renderInviteQR("").isNull());
    EXPECT_TRUE(inviteQRDataURL("").isEmpty());
    // 614 characters, with lower-case letters and an underscore that QR's compact alphanumeric
    // mode does not have, so a long text is proved to survive the round trip unchanged.
    auto invite = std::string(600, 'x') + "eyJ2IjoiMSJ9-_";
    auto image = renderInviteQR(QString::fromStdString(invite));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 8, 0);
    EXPECT_EQ(decodedQR(image), invite);
    EXPECT_TRUE(inviteQRDataURL("abc").startsWith("data:image/png;base64,"));
}

// Answers as the mesh runtime does: stopped until started, then minting the
// invite it was told to give, or failing with its own reason.
class ScriptedRuntime final : public MeshRuntimeApi {
public:
    Status status() const override { return m_status; }
    void start(std::function<void()> done) override
    {
        // Counts the starts, so a test can tell whether a second mint starts a runtime that is
        // already running.
        ++starts;
        m_status = Status::running;
        // The callbacks here run before the call returns. Whatever a test still has to drain from
        // the main queue was therefore put there by the card.
        done();
    }
    void stop(std::function<void()> done) override
    {
        m_status = Status::stopped;
        done();
    }
    void mintInvite(std::string label, std::vector<std::string> relays, std::chrono::seconds lifetime, std::function<void(MintAnswer)> done) override
    {
        // The three lists grow together: the same index in each belongs to the same mint.
        labels.push_back(label);
        relayLists.push_back(relays);
        lifetimes.push_back(lifetime);
        done(answer);
    }

    // Either an invite or an error. Tests reach into the invite with "->", which is valid only
    // while no error has been assigned.
    MintAnswer answer { MintedInvite { "INVITE", "0123456789abcdef0123456789abcdef", 0 } };
    int starts { 0 };
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> relayLists;
    std::vector<std::chrono::seconds> lifetimes;

private:
    Status m_status { Status::stopped };
};

// Puts the share card on a queue that runs only when drained and a clock that moves only when
// advanced, so each state between a press and its answer can be looked at.
class MeshInviteShareTest : public ::testing::Test {
protected:
    kiv::test::TempDir folder;
    defaults::UserDefaults settings { folder.path() + "/standard.json" };
    MeshRelayPreferences relays { settings, kBuiltIn };
    ManualMainQueue mainQueue;
    ManualScheduler scheduler;
    std::chrono::system_clock::time_point wallStart { std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) };
    std::shared_ptr<ScriptedRuntime> runtime { std::make_shared<ScriptedRuntime>() };
    std::vector<QString> copied;
    // Must stay below scheduler, as its initial value is read from it.
    std::chrono::steady_clock::time_point seamStart { scheduler.now() };

    // The card's wall clock is wallStart plus the time the scheduler has been advanced. One call
    // to advance therefore fires timers and brings the expiry nearer by the same amount.
    std::unique_ptr<MeshInviteShareModel> card(QString hostName = "studio")
    {
        return std::make_unique<MeshInviteShareModel>(MeshInviteShareModel::Services { .mainQueue = mainQueue,
            .scheduler = scheduler,
            .wallClock = [this] { return wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(scheduler.now() - seamStart); },
            .runtime = runtime,
            .relays = relays,
            .hostName = std::move(hostName),
            .copyText = [this](const QString& text) { copied.push_back(text); } });
    }
    // Counts from wallStart and not from the clock's present reading, so after an advance the
    // result is that much closer.
    std::int64_t epochIn(std::chrono::seconds later) const
    {
        return std::chrono::duration_cast<std::chrono::seconds>((wallStart + later).time_since_epoch()).count();
    }
};

TEST_F(MeshInviteShareTest, MintingStartsTheRuntimeAndSendsTheChosenRelaysAndLifetime)
{
    relays.save({ { *Uuid::parse(kA), "Home", "wss://home", false }, { *Uuid::parse(kB), "Club", "wss://club", true } });
    // An empty host name makes the card label the invite "Kiv Desktop".
    auto share = card("");
    share->setShown(true);
    ASSERT_EQ(share->relays().size(), 3);
    // The selection starts from each relay's flag, so Club is chosen without a call here. Home is
    // switched on by its id, and the built-in relay is switched off.
    share->setRelaySelected(kA, true);
    share->setRelaySelected(kBuiltIn, false);
    share->setRelaySelected(QString::fromUtf8(MeshRelayPreferences::kBuiltInID.data()), false);
    share->setExpiryIndex(5);
    EXPECT_EQ(share->expiryWarning(), "Anyone holding this invite can add you until you mint a new one.");
    // Matches the lifetime asked for, 36500 days, so that the countdown can be checked against the
    // same figure.
    runtime->answer->expiresAtEpoch = epochIn(3153600000s);
    share->mint();
    // The runtime has answered by now, but the card takes the answer in only when the queue is
    // drained, and until then it still counts as minting.
    EXPECT_TRUE(share->minting());
    mainQueue.drain();
    EXPECT_FALSE(share->minting());
    EXPECT_EQ(runtime->starts, 1);
    EXPECT_EQ(runtime->labels, std::vector<std::string> { "Kiv Desktop" });
    // The relays go out in list order, not in the order in which they were chosen.
    EXPECT_EQ(runtime->relayLists.at(0), (std::vector<std::string> { "wss://home", "wss://club" }));
    EXPECT_EQ(runtime->lifetimes.at(0), 3153600000s);
    EXPECT_EQ(share->inviteText(), "INVITE");
    // The node id is cut to its first 20 characters.
    EXPECT_EQ(share->nodeLine(), QString("Node: 0123456789abcdef0123") + QChar(0x2026));
    EXPECT_TRUE(share->qrSource().startsWith("data:image/png;base64,"));
    EXPECT_EQ(share->countdownText(), "Expires in 36500d 0h");
    // The countdown follows the clock without another call on the card. One second less than 36500
    // days turns both units over at once.
    scheduler.advance(1s);
    EXPECT_EQ(share->countdownText(), "Expires in 36499d 23h");

    // A second press mints again with the runtime already running.
    share->mint();
    mainQueue.drain();
    EXPECT_EQ(runtime->starts, 1);
    EXPECT_EQ(runtime->labels.size(), 2u);
}

TEST_F(MeshInviteShareTest, TheCountdownTurnsOrangeThenRedAndAFailureKeepsTheLastInvite)
{
    auto share = card();
    share->setShown(true);
    // One second over the hour: the tone is still the ordinary one, and turns orange when exactly
    // 3600 seconds are left.
    runtime->answer->expiresAtEpoch = epochIn(3601s);
    share->mint();
    mainQueue.drain();
    EXPECT_EQ(share->countdownTone(), "secondary");
    scheduler.advance(1s);
    EXPECT_EQ(share->countdownTone(), "orange");
    EXPECT_EQ(share->countdownText(), "Expires in 1h 0m");
    scheduler.advance(3600s);
    EXPECT_EQ(share->countdownTone(), "red");
    EXPECT_EQ(share->countdownText(), "Expired");
    EXPECT_EQ(share->countdownSymbol(), "exclamationmark.triangle.fill");

    // From here on the answer holds an error, so its expiry can no longer be set through "->".
    runtime->answer = std::unexpected(Error { "signing failed" });
    share->mint();
    mainQueue.drain();
    // The runtime's own reason follows the fixed sentence. With an empty reason, as below, the
    // sentence ends without a trailing space.
    EXPECT_EQ(share->status(), "Could not mint invite. Make sure mesh networking is started. signing failed");
    EXPECT_EQ(share->inviteText(), "INVITE");
    runtime->answer = std::unexpected(Error { "" });
    share->mint();
    // A press clears the old failure at once, before the new answer has been taken in.
    EXPECT_EQ(share->status(), "");
    mainQueue.drain();
    EXPECT_EQ(share->status(), "Could not mint invite. Make sure mesh networking is started.");
    EXPECT_FALSE(share->minting());
}

TEST_F(MeshInviteShareTest, CopiedEndsOneAndAHalfSecondsAfterTheFirstPress)
{
    auto share = card();
    share->setShown(true);
    runtime->answer->expiresAtEpoch = epochIn(1800s);
    share->mint();
    mainQueue.drain();
    share->copy();
    // The second press comes at 1000 ms. The mark still goes out at 1500 ms, counted from the
    // first press: it is there at 1499 and gone at 1500.
    scheduler.advance(1000ms);
    share->copy();
    EXPECT_TRUE(share->copied());
    scheduler.advance(499ms);
    EXPECT_TRUE(share->copied());
    scheduler.advance(1ms);
    EXPECT_FALSE(share->copied());
    mainQueue.drain();
    // The clock now stands at 2500 ms, where a timer counted from the second press would end. The
    // mark has not come back.
    scheduler.advance(1000ms);
    EXPECT_FALSE(share->copied());
    // Both presses reach the clipboard, even though the second does not prolong the mark.
    EXPECT_EQ(copied, (std::vector<QString> { "INVITE", "INVITE" }));
}

TEST_F(MeshRelaysTest, TheEditorStoresEveryChangeAndRefusesAnythingButWebSockets)
{
    // The editor writes through the same preferences as the fixture, so relays.load() shows what
    // was stored and not just what the editor holds.
    MeshRelayEditorModel editor(relays);
    EXPECT_FALSE(editor.add("https://x", "x"));
    EXPECT_EQ(editor.validationMessage(), "URL must use ws:// or wss:// and parse as a valid URL.");
    // The URL is trimmed before it is stored, a blank label is replaced by the host, and a new
    // entry starts enabled. Success also clears the earlier refusal text.
    EXPECT_TRUE(editor.add(" wss://h/x \n", "  "));
    EXPECT_EQ(editor.validationMessage(), "");
    auto loaded = relays.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].url, "wss://h/x");
    EXPECT_EQ(loaded[1].label, "h");
    EXPECT_TRUE(loaded[1].enabledByDefault);

    auto id = QString::fromStdString(loaded[1].id.text());
    // A label edit is stored just as typed: the trailing space stays.
    editor.setLabel(id, "Home ");
    editor.setEnabledByDefault(id, false);
    EXPECT_EQ(relays.load()[1].label, "Home ");
    EXPECT_FALSE(relays.load()[1].enabledByDefault);
    // The built-in row can be switched off and removed here, and comes back on loading.
    auto builtIn = QString::fromUtf8(MeshRelayPreferences::kBuiltInID.data());
    editor.setEnabledByDefault(builtIn, false);
    editor.remove(builtIn);
    editor.remove(id);
    EXPECT_EQ(editor.entries().size(), 0);
    EXPECT_EQ(settings.stringForKey(MeshRelayPreferences::kUserDefaultsKey), "[]");
    // The list was empty after the removals; reading the settings again puts the built-in relay
    // back, as every load does.
    editor.reload();
    EXPECT_EQ(editor.entries().size(), 1);
}


// Decodes as the mesh layer does for a few fixed texts, and keeps the
// record of accepted invites.
class ScriptedVerifier final : public InviteVerifier {
public:
    // Goes by the text alone and ignores the time it is given. A text that begins with "invite" is
    // valid, and the whole text becomes its invitation id, so "invite-1" and "invite-2" are two
    // invites to the registry.
    std::expected<InvitePreview, InviteCodeError> decodeAndVerify(std::string_view text, std::chrono::system_clock::time_point) const override
    {
        if (text == "expired")
            return std::unexpected(InviteCodeError::expired);
        if (text == "forged")
            return std::unexpected(InviteCodeError::signatureInvalid);
        if (!text.starts_with("invite"))
            return std::unexpected(InviteCodeError::malformedString);
        // A copy, so the template a test has set up keeps its own id.
        auto preview = invite;
        preview.invitationID = std::string(text);
        return preview;
    }
    bool isConsumed(const std::string& invitationID, const std::string&) const override { return consumed.contains(invitationID); }

    // The label hides a direction override, and the three relays are chosen to differ: one the
    // fixture's relayAllowed admits, one web-socket URL it does not, and one that is no web-socket
    // URL.
    InvitePreview invite { "0123456789abcdef0123456789abcdef", "Studio\u202Emac", std::string(64, 'e'), { "wss://relay.example", "wss://127.0.0.1", "https://x" }, 0, "" };
    std::set<std::string> consumed;
};

class MeshInviteAcceptTest : public ::testing::Test {
protected:
    // Work off the main thread and work on it have a queue each, so a test can stop between the
    // registry's lookup and the delivery of its answer.
    ManualMainQueue worker;
    ManualMainQueue main;
    std::shared_ptr<ScriptedVerifier> verifier { std::make_shared<ScriptedVerifier>() };
    InviteAcceptFlags flags;
    std::vector<InvitePreview> handed;
    bool hookInstalled { true };
    std::chrono::system_clock::time_point now { std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) };
    int changes { 0 };

    // The callbacks read the fixture's fields when they run. Changing flags, now or hookInstalled
    // after the panel is made therefore still takes effect, and the fixture must outlive the
    // panel.
    MeshInviteAccept panel(std::shared_ptr<const InviteVerifier> with)
    {
        return MeshInviteAccept({ .verifier = std::move(with),
            .hook = [this]() -> MeshInviteAccept::Hook {
                // An empty hook stands for acceptance not being installed.
                if (!hookInstalled)
                    return {};
                return [this](const InvitePreview& invite) {
                    handed.push_back(invite);
                    return flags;
                };
            },
            .offMain = [this](std::function<void()> job) { worker.post(std::move(job)); },
            .onMain = [this](std::function<void()> job) { main.post(std::move(job)); },
            .wallClock = [this] { return now; },
            .relayAllowed = [](const std::string& url) { return url == "wss://relay.example"; },
            .changed = [this] { ++changes; } });
    }
    void settle()
    {
        // A job on one queue may post to the other, so one pass is not enough. The loop ends after
        // a pass in which neither queue ran anything, whichever of the two was drained first.
        while (worker.drain() + main.drain() > 0) {
        }
    }
};

TEST_F(MeshInviteAcceptTest, EachFailureHasItsLineAndBlankTextShowsNothing)
{
    auto accept = panel(verifier);
    // The long text begins with "invite", so the verifier would take it; its refusal shows that
    // the panel has a length limit of its own. Blank text is no error, just an empty field.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "expired", "Invite has expired. Ask the inviter to re-mint." },
        { "forged", "Invite signature is invalid \u2014 refusing to accept." },
        { "%%%", "Invite is malformed (not a valid base64url JSON)." },
        { "invite" + std::string(16 * 1024, 'x'), "Invite is malformed (not a valid base64url JSON)." },
        { "  \n ", std::nullopt },
    };
    for (const auto& [text, error] : cases) {
        accept.setRawInvite(text);
        // Nothing has been drained, so these errors are known as soon as the text is set.
        EXPECT_EQ(accept.error(), error) << text.substr(0, 20);
        EXPECT_FALSE(accept.preview());
    }
    // Without a verifier even a text that would decode is answered with the not-installed line.
    auto absent = panel(nullptr);
    absent.setRawInvite("invite-1");
    EXPECT_EQ(absent.error(), std::string(MeshInviteAccept::kNotInstalled));
}

TEST_F(MeshInviteAcceptTest, ThePreviewShowsWhatTheInviteHoldsWithoutHiddenCharacters)
{
    auto accept = panel(verifier);
    verifier->invite.expiresAtEpoch = std::chrono::duration<double>(now.time_since_epoch()).count() + 42.5;
    // The verifier wants "invite" at the very start, so a preview here also proves that the text
    // was trimmed first.
    accept.setRawInvite("  invite-1\n");
    ASSERT_TRUE(accept.preview());
    // Lets the registry's answer come in first, to show that the preview of an unused invite
    // survives it.
    settle();
    auto rows = accept.previewRows(now);
    const std::vector<std::pair<std::string, std::string>> expected {
        { "Label", "Studiomac" },
        { "Node ID", "0123456789abcdef0123456789abcdef" },
        { "X25519 key", std::string(24, 'e') + "\u2026" },
        { "Relays", "wss://relay.example\nwss://127.0.0.1\n(ignored: https://x)" },
        { "Expires", "Expires in 42s" },
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(MeshInviteAcceptTest, AcceptingReportsWhichSideEffectsFiredAndHandsOnOnlyAdmittedRelays)
{
    struct Case {
        InviteAcceptFlags flags;
        bool key;
        std::string status;
    };
    // The flags give their phrases in a fixed order. With all three false the key decides: an
    // invite with a key reports the relay pump as deferred, one without reports that nothing
    // happened. The last case has no key, so it says nothing of the pump.
    const std::vector<Case> cases {
        { { true, true, true }, true, "Accepted: trusted in registry, paired metadata updated, relay pump armed." },
        { { false, false, false }, true, "Accepted: relay pump deferred (start mesh networking to arm)." },
        { { false, false, false }, false, "Accepted \u2014 no side effects fired (no paired device matched and no relay key)." },
        { { true, false, false }, false, "Accepted: trusted in registry." },
    };
    auto accept = panel(verifier);
    for (const auto& [outcome, key, status] : cases) {
        flags = outcome;
        verifier->invite.keyAgreementPublicKeyHex = key ? std::optional(std::string(64, 'e')) : std::nullopt;
        // The status text makes the invitation id different in each round.
        accept.setRawInvite("invite-" + status);
        settle();
        accept.accept();
        EXPECT_TRUE(accept.accepting());
        // A second press before the first has finished. The count of handed invites after the loop
        // shows that it added none.
        accept.accept();
        settle();
        EXPECT_FALSE(accept.accepting());
        EXPECT_EQ(accept.status(), status);
        // Success empties the field and the preview but leaves the status standing.
        EXPECT_EQ(accept.rawInvite(), "");
        EXPECT_FALSE(accept.preview());
    }
    ASSERT_EQ(handed.size(), cases.size()) << "a press while accepting does nothing";
    // Of the three relays only the one relayAllowed admits reaches the hook.
    EXPECT_EQ(handed[0].relayEndpoints, std::vector<std::string> { "wss://relay.example" });
    accept.setRawInvite("x");
    EXPECT_EQ(accept.status(), std::nullopt) << "the next edit clears the outcome";

    // The hook is looked up when Accept is pressed, not when the panel is made, so taking it away
    // now is noticed.
    hookInstalled = false;
    accept.setRawInvite("invite-9");
    settle();
    accept.accept();
    settle();
    EXPECT_EQ(accept.error(), std::string(MeshInviteAccept::kNotInstalled));
    EXPECT_TRUE(accept.preview()) << "the preview stays, so Accept can be pressed again";
}

TEST_F(MeshInviteAcceptTest, AnInviteAcceptedBeforeIsRefusedUnlessTheFieldChangedMeanwhile)
{
    auto accept = panel(verifier);
    verifier->consumed = { "invite-1", "invite-2" };
    // The preview appears before the registry has been asked. Its answer then takes the preview
    // back and puts the refusal in its place.
    accept.setRawInvite("invite-1");
    EXPECT_TRUE(accept.preview());
    settle();
    EXPECT_EQ(accept.error(), std::string(MeshInviteAccept::kAlreadyAccepted));
    EXPECT_FALSE(accept.preview());

    // An edit while the registry is asked: the late answer is dropped.
    accept.setRawInvite("invite-2");
    // Draining the worker alone leaves the answer for "invite-2" waiting on the main queue, so the
    // edit that follows overtakes it.
    worker.drain();
    accept.setRawInvite("invite-3");
    settle();
    EXPECT_EQ(accept.error(), std::nullopt);
    EXPECT_TRUE(accept.preview());

    // Accept pressed before the registry's answer still checks it.
    verifier->consumed.insert("invite-4");
    accept.setRawInvite("invite-4");
    // No queue has run since the text was set, so the registry has not answered yet. The empty
    // handed list shows that the hook was not called ahead of the check.
    accept.accept();
    settle();
    EXPECT_EQ(accept.error(), std::string(MeshInviteAccept::kAlreadyAccepted));
    EXPECT_TRUE(handed.empty());
}

TEST(MeshInviteQRReaderTest, TheFirstCodeOfTheFirstFrameIsDeliveredOnce)
{
    auto first = renderInviteQR("invite-a");
    auto second = renderInviteQR("invite-b");
    // Room for both codes side by side: 20 pixels at each edge and 40 between them make the extra
    // 80. The white around each code is needed for it to be found.
    QImage frame(first.width() + second.width() + 80, std::max(first.height(), second.height()) + 40, QImage::Format_RGB32);
    frame.fill(Qt::white);
    {
        // The inner block ends the painter before the frame is read; QPainter must be finished
        // with an image before others use it.
        QPainter painter(&frame);
        painter.drawImage(20, 20, first);
        painter.drawImage(first.width() + 60, 20, second);
    }
    MeshInviteQRReader reader;
    std::vector<QString> delivered;
    // A lambda connected this way runs inside the emitting call, so the list is up to date as soon
    // as read returns.
    QObject::connect(&reader, &MeshInviteQRReader::scanned, [&](const QString& text) { delivered.push_back(text); });
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A frame without a code does not use up the single delivery.
    reader.read(blank);
    EXPECT_FALSE(reader.delivered());
    reader.read(frame);
    // After the first delivery neither the same frame nor one with a single other code is
    // reported.
    reader.read(frame);
    reader.read(second);
    ASSERT_EQ(delivered.size(), 1u);
    // Which of two codes in a frame is found first is left open; that just one is delivered is
    // not.
    EXPECT_TRUE(delivered[0] == "invite-a" || delivered[0] == "invite-b") << delivered[0].toStdString();
    EXPECT_TRUE(reader.delivered());
}

} // namespace
} // namespace kiv::settings
