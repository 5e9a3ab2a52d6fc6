// The Mesh section in the running desktop under Xvfb, over a mesh runtime
// that answers as the real one does: a relay added in the editor is offered
// by the invite card the next time it shows and reaches the runtime's mint,
// and the minted invite is shown as text and as a QR code a reader decodes.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Base64.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettingsCore/MeshRelays.h"
#include "KivSettingsCore/MeshInviteAccept.h"
#include "KivSettingsCore/MeshRuntimeApi.h"
#include "KivDesktop/Hosts/CreationsSyncEngine.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Program/KivDesktopApp.h"

#include <ZXing/ReadBarcode.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include "KivBrain/Assembly/MeshAssembly.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Stopped until started, then mints an invite shaped as the runtime's: the
// base64url text of its JSON, naming this node and the relays it was given.
class ScriptedMeshRuntime final : public settings::MeshRuntimeApi {
public:
    Status status() const override { return m_status; }
    void start(std::function<void()> done) override
    {
        m_status = Status::running;
        done();
    }
    void stop(std::function<void()> done) override
    {
        m_status = Status::stopped;
        done();
    }
    void mintInvite(std::string label, std::vector<std::string> relays, std::chrono::seconds lifetime, std::function<void(MintAnswer)> done) override
    {
        relayLists.push_back(relays);
        auto expiry = std::chrono::duration_cast<std::chrono::seconds>(wallClock().time_since_epoch()).count() + lifetime.count();
        nlohmann::json payload { { "v", "1" }, { "payload", { { "nodeID", kNodeID }, { "label", label }, { "relayEndpoints", relays }, { "expiresAtEpoch", expiry } } },
            { "signatureHex", std::string(128, 'a') } };
        auto text = base::base64Encode(payload.dump());
        std::erase(text, '=');
        std::ranges::replace(text, '+', '-');
        std::ranges::replace(text, '/', '_');
        lastInvite = text;
        done(MintedInvite { text, kNodeID, expiry });
    }

    static constexpr const char* kNodeID = "89abcdef0123456789abcdef01234567";
    // The program's wall clock, which the invites' expiry is stamped from.
    std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };
    std::vector<std::vector<std::string>> relayLists;
    std::string lastInvite;

private:
    Status m_status { Status::stopped };
};

// Decodes the invites the scripted runtime mints, as the mesh layer's codec
// does for its own, and keeps no record of accepted ones.
class ScriptedInviteVerifier final : public settings::InviteVerifier {
public:
    std::expected<settings::InvitePreview, settings::InviteCodeError> decodeAndVerify(std::string_view text, std::chrono::system_clock::time_point) const override
    {
        if (text == "expired-invite")
            return std::unexpected(settings::InviteCodeError::expired);
        if (!text.starts_with("invite-"))
            return std::unexpected(settings::InviteCodeError::malformedString);
        return settings::InvitePreview { "fedcba9876543210fedcba9876543210", "Studio\u202Emac", std::string(64, 'c'), { "wss://192.168.1.20:9443/v1/ws", "wss://127.0.0.1:9443" },
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 1800, std::string(text) };
    }
    bool isConsumed(const std::string&, const std::string&) const override { return false; }
};

// Answers as the firewall detector does, with the state the test sets.
class ScriptedFirewall final : public settings::FirewallProbe {
public:
    Answer stateForRunningApp() override
    {
        ++probes;
        return { state.load(), "scripted" };
    }
    std::atomic<State> state { State::blocked };
    std::atomic<int> probes { 0 };
};

std::string decodedQR(const QImage& image)
{
    auto grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    auto result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    return result.isValid() ? result.text() : std::string();
}

class MeshSettingsDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_runtime = std::make_shared<ScriptedMeshRuntime>();
        s_firewall = std::make_shared<ScriptedFirewall>();
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            // The minted invite and the card's countdown read one wall clock,
            // which moves only with the test's clock.
            options.wallClock = [start = std::chrono::system_clock::now(), clock = options.scheduler, from = options.scheduler->now()] {
                return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(clock->now() - from);
            };
            s_runtime->wallClock = options.wallClock;
            options.meshRuntime = s_runtime;
            options.inviteVerifier = std::make_shared<ScriptedInviteVerifier>();
            options.firewallProbe = s_firewall;
        });
        ASSERT_TRUE(reachShell());
    }
    static bool reachShell()
    {
        auto& program = *s_program;
        if (!waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }))
            return false;
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        return waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash();
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_runtime.reset();
        s_firewall.reset();
    }

    static ShellProgram& program() { return *s_program; }
    // The shown item of that name, else a hidden one: a section's content
    // built before lingers, hidden, until its deletion runs.
    static QQuickItem* item(const char* name)
    {
        auto* window = program().mainWindow();
        auto* shownOne = window ? findShown(window->contentItem(), QString::fromUtf8(name)) : nullptr;
        return shownOne ? shownOne : program().item(name);
    }
    static QQuickItem* findShown(QQuickItem* root, const QString& name)
    {
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (auto* child : root->childItems())
            if (auto* found = findShown(child, name))
                return found;
        return nullptr;
    }
    static QString textOf(const char* name) { return item(name)->property("text").toString(); }

    // Once the page has laid out what it shows, as a person clicks what stands still.
    static void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        ASSERT_TRUE(waitForStill(program().mainWindow(), target));
        reveal(target);
        ASSERT_TRUE(waitForStill(program().mainWindow(), target));
        auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(program().mainWindow(), Qt::LeftButton, {}, centre);
    }
    static void click(const char* name) { click(item(name)); }

    // Clicks into the field, as a person does, and types `text` after what it holds.
    static void typeInto(const char* name, const QString& text)
    {
        auto* window = program().mainWindow();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        click(name);
        ASSERT_TRUE(waitFor([&] { return item(name)->hasActiveFocus(); }));
        for (auto key : text)
            QTest::keyClick(window, key.toLatin1());
    }

    // The Mesh section, alone on the page and open.
    static bool openMesh()
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = item("kiv.settings.view")) != nullptr; }))
            return false;
        qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>())->setQuery("mesh");
        auto* section = item("kiv.settings.section.mesh");
        if (!section->property("expanded").toBool())
            click("kiv.settings.section.mesh.header");
        return waitFor([&] { return item("kiv.settings.mesh.accept") && opened("kiv.settings.mesh.accept"); });
    }

    static void reopenMesh()
    {
        click("kiv.settings.section.mesh.header");
        ASSERT_TRUE(waitFor([&] { return !item("kiv.settings.mesh.invite.mint"); }));
        click("kiv.settings.section.mesh.header");
        ASSERT_TRUE(waitFor([&] { return item("kiv.settings.mesh.invite.mint") && item("kiv.settings.section.mesh")->property("settled").toBool(); }));
    }

    // The section's frame has grown to what it now holds: its open state
    // settles only after the layout has measured a new row.
    static bool settled() { return item("kiv.settings.section.mesh")->property("settled").toBool(); }
    static bool opened(const char* name)
    {
        auto* section = item("kiv.settings.section.mesh");
        auto* target = item(name);
        auto bottom = target->mapToItem(section, QPointF(0, target->height())).y();
        return settled() && bottom <= section->height() + 0.5;
    }

    static settings::MeshRelayPreferences relays() { return settings::MeshRelayPreferences(program().app->core().settings, ""); }

    static inline std::shared_ptr<ScriptedMeshRuntime> s_runtime;
    static inline std::shared_ptr<ScriptedFirewall> s_firewall;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(MeshSettingsDesktopTest, ARelayAddedInTheEditorIsOfferedByTheNextInviteWhoseQRReadsAsItsText)
{
    ASSERT_TRUE(openMesh());
    EXPECT_TRUE(item("kiv.settings.mesh.relays.empty")->isVisible());
    EXPECT_TRUE(item("kiv.settings.mesh.invite.noRelays")->isVisible());
    typeInto("kiv.settings.mesh.relays.newURL", "wss://relay.example.test");
    click("kiv.settings.mesh.relays.add");
    ASSERT_TRUE(waitFor([&] { return item("kiv.settings.mesh.relays.row.0") != nullptr && settled(); }));
    EXPECT_EQ(textOf("kiv.settings.mesh.relays.row.0.label"), "relay.example.test");
    EXPECT_TRUE(item("kiv.settings.mesh.relays.row.0.include")->property("checked").toBool());
    EXPECT_EQ(textOf("kiv.settings.mesh.relays.newURL"), "");
    ASSERT_EQ(relays().load().size(), 1u);

    // The card read the list when it showed; the relay is offered the next time.
    EXPECT_EQ(item("kiv.settings.mesh.invite.relay.0"), nullptr);
    reopenMesh();
    ASSERT_TRUE(item("kiv.settings.mesh.invite.relay.0"));
    EXPECT_TRUE(item("kiv.settings.mesh.invite.relay.0")->property("checked").toBool());

    click("kiv.settings.mesh.invite.mint");
    ASSERT_TRUE(waitFor([&] { return item("kiv.settings.mesh.invite.minted")->isVisible() && opened("kiv.settings.mesh.invite.minted"); }));
    ASSERT_EQ(s_runtime->relayLists.size(), 1u);
    EXPECT_EQ(s_runtime->relayLists[0], std::vector<std::string> { "wss://relay.example.test" });
    EXPECT_EQ(textOf("kiv.settings.mesh.invite.node"), QString("Node: 89abcdef0123456789ab") + QChar(0x2026));
    // Whole seconds on both sides: read within the minting second, all 30 minutes are left.
    auto countdown = textOf("kiv.settings.mesh.invite.countdown");
    EXPECT_TRUE(countdown.startsWith("Expires in 29m ") || countdown == "Expires in 30m 0s") << countdown.toStdString();
    EXPECT_EQ(textOf("kiv.settings.mesh.invite.text").toStdString(), s_runtime->lastInvite);
    EXPECT_TRUE(item("kiv.settings.mesh.invite.mint")->isEnabled());

    // The code the card draws reads back as the invite.
    auto* qr = item("kiv.settings.mesh.invite.qr");
    auto source = qr->childItems().front()->property("source").toUrl().toString();
    ASSERT_TRUE(source.startsWith("data:image/png;base64,"));
    auto drawn = QImage::fromData(QByteArray::fromBase64(source.mid(source.indexOf(',') + 1).toLatin1()), "PNG");
    EXPECT_EQ(decodedQR(drawn), s_runtime->lastInvite);
    EXPECT_EQ(qr->width(), 160);
    reveal(item("kiv.settings.mesh.invite.minted"));
    auto shot = program().mainWindow()->grabWindow();
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/settings-mesh-invite.png"));

    click("kiv.settings.mesh.invite.copy");
    EXPECT_TRUE(waitFor([&] { return textOf("kiv.settings.mesh.invite.copy.label") == "Copied"; }));
    program().clock.advance(1500ms);
    EXPECT_TRUE(waitFor([&] { return textOf("kiv.settings.mesh.invite.copy.label") == "Copy"; }));

    // The editor refuses what is no WebSocket URL and keeps the typed text.
    struct Case {
        const char* typed;
        const char* stored;
    };
    const std::vector<Case> cases { { "https://x", nullptr }, { "ws://", nullptr }, { "host", nullptr }, { "WSS://h", "WSS://h" }, { " wss://h/x ", "wss://h/x" } };
    for (const auto& [typed, stored] : cases) {
        auto before = relays().load().size();
        item("kiv.settings.mesh.relays.newURL")->setProperty("text", QString());
        typeInto("kiv.settings.mesh.relays.newURL", typed);
        click("kiv.settings.mesh.relays.add");
        ASSERT_TRUE(waitFor(settled));
        if (!stored) {
            EXPECT_EQ(textOf("kiv.settings.mesh.relays.validation"), "URL must use ws:// or wss:// and parse as a valid URL.") << typed;
            EXPECT_TRUE(item("kiv.settings.mesh.relays.validation")->isVisible());
            EXPECT_EQ(textOf("kiv.settings.mesh.relays.newURL"), typed);
            EXPECT_EQ(relays().load().size(), before) << typed;
        } else {
            ASSERT_EQ(relays().load().size(), before + 1) << typed;
            EXPECT_EQ(relays().load().back().url, stored);
            EXPECT_EQ(relays().load().back().label, "h");
            EXPECT_FALSE(item("kiv.settings.mesh.relays.validation")->isVisible());
        }
    }
    // Removing every row shows the empty strip.
    while (auto* remove = item("kiv.settings.mesh.relays.row.0.remove")) {
        click(remove);
        ASSERT_TRUE(waitFor(settled));
    }
    EXPECT_TRUE(waitFor([&] { return item("kiv.settings.mesh.relays.empty")->isVisible(); }));
    EXPECT_TRUE(relays().load().empty());
}


TEST_F(MeshSettingsDesktopTest, APastedInviteIsPreviewedAndAcceptedThroughTheDesktopsHook)
{
    ASSERT_TRUE(openMesh());
    // No camera under Xvfb: the notice says so and pasting still works.
    EXPECT_TRUE(item("kiv.settings.mesh.accept.noCamera")->isVisible());
    EXPECT_FALSE(item("kiv.settings.mesh.accept.scan")->isVisible());

    QGuiApplication::clipboard()->setText("expired-invite");
    click("kiv.settings.mesh.accept.paste");
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.error"), "Invite has expired. Ask the inviter to re-mint.");

    QGuiApplication::clipboard()->setText("invite-1");
    click("kiv.settings.mesh.accept.paste");
    ASSERT_TRUE(waitFor([&] { return item("kiv.settings.mesh.accept.preview")->isVisible() && opened("kiv.settings.mesh.accept.accept"); }));
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.row.0.value"), "Studiomac");
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.row.1.value"), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.row.2.value"), QString::fromStdString(std::string(24, 'c')) + QChar(0x2026));
    // The brain's own accept trusts the node in its registry; the relay
    // waits for the mesh to run.
    click("kiv.settings.mesh.accept.accept");
    ASSERT_TRUE(waitFor([&] { return textOf("kiv.settings.mesh.accept.status") != ""; })) << textOf("kiv.settings.mesh.accept.error").toStdString();
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.status"), "Accepted: trusted in registry, relay pump deferred (start mesh networking to arm).");
    EXPECT_EQ(textOf("kiv.settings.mesh.accept.field"), "");
    click("kiv.settings.mesh.accept.clear");
}

TEST_F(MeshSettingsDesktopTest, TheLaunchSwitchGatesTheRuntimeAndTheFirewallBannerFollowsTheProbe)
{
    ASSERT_TRUE(openMesh());
    auto& settings = program().app->core().settings;
    EXPECT_FALSE(item("kiv.settings.mesh.autostart")->property("checked").toBool());
    EXPECT_EQ(s_firewall->probes, 0) << "no probe while the switch is off";
    EXPECT_FALSE(item("kiv.settings.mesh.firewall")->isVisible());

    click("kiv.settings.mesh.autostart");
    EXPECT_TRUE(settings.boolForKey("kiv.mesh.autostart"));
    EXPECT_TRUE(settings.boolForKey("kiv.mesh.runtimeEnabled"));
    ASSERT_TRUE(waitFor([&] { return item("kiv.settings.mesh.firewall")->isVisible(); }));
    EXPECT_EQ(s_firewall->probes, 1);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/settings-mesh-firewall.png"));

    s_firewall->state = settings::FirewallProbe::State::permitted;
    click("kiv.settings.mesh.firewall.recheck");
    ASSERT_TRUE(waitFor([&] { return !item("kiv.settings.mesh.firewall")->isVisible(); }));

    // The next launch starts what the mesh switch gates.
    program().relaunch();
    ASSERT_TRUE(reachShell());
    EXPECT_TRUE(waitFor([&] { return program().app->hosts().parts().services.creationsSync().isRunning(); }));
    ASSERT_TRUE(openMesh());
    EXPECT_TRUE(item("kiv.settings.mesh.autostart")->property("checked").toBool());
    click("kiv.settings.mesh.autostart");
    EXPECT_FALSE(program().app->core().settings.boolForKey("kiv.mesh.runtimeEnabled"));
}

} // namespace
} // namespace kiv::desktop::test
