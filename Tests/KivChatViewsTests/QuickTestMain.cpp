/*
 * Runs the QML tests of the chat views inside a C++ harness with a real chat session and a running
 * brain whose local model gives a scripted answer. For each engine the setup configures the views'
 * environment and publishes bench, transcript, session and a screenshot folder as context
 * properties, which QML tests use to drive and inspect the views. Brain, session, bench and
 * transcript are shared by all engines, so state left by one test file can be seen by the next.
 * View timers follow the manual clock, while work for the main thread goes through the Qt event
 * loop.
 */
#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivChat/BrainChatServices.h"
#include "KivChat/ChatViewModel.h"
#include "KivChatViews/ChatViewsEnvironment.h"
#include "KivHttp/HttpClient.h"
#include "KivTestSupport/TempDir.h"
#include "KivUsage/UsageStore.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQuickTest>

#include <fmt/format.h>

#include <filesystem>

namespace {

// Used both as the brain's local model and as its active model; the two must agree for a chat to
// reach the scripted answer.
constexpr std::string_view kChatModel = "llama3.2:3b";

// A fixed wall time for the animations' clock, so frames can be taken at a set time.
constexpr std::int64_t kWallOriginSeconds = 1'767'225'600; // 2026-01-01T00:00:00Z

// A transcript the tests fill by hand with what a stream would leave in it:
// tool calls mid-run, install offers, failed builds.
class TestTranscript : public QObject {
    Q_OBJECT
    Q_PROPERTY(kiv::chat::ChatMessageModel* messages READ messages CONSTANT)

public:
    kiv::chat::ChatMessageModel* messages() { return &m_messages; }

    // { role, content, isStreaming, agentName, status, toolCalls: [{ name,
    // isRunning, result, startedAt (ms) }], installOffers: [{ ... }] }
    Q_INVOKABLE int append(const QVariantMap& fields)
    {
        m_messages.append(message(fields));
        // The returned row is what a test later passes to replace.
        return m_messages.rowCount() - 1;
    }
    // The row must be one that append returned and that clear has not removed since; it is used as
    // an index as it stands.
    Q_INVOKABLE void replace(int row, const QVariantMap& fields)
    {
        auto changed = message(fields);
        // message() builds a new record, so the old id is carried over and the row remains the
        // same message with new contents, as it would during a stream.
        changed.id = m_messages.messages()[static_cast<std::size_t>(row)].id;
        m_messages.replace(static_cast<std::size_t>(row), std::move(changed));
    }
    Q_INVOKABLE void clear() { m_messages.reset({}); }

private:
    // Builds a whole message from the given fields. A field left out falls back to its default and
    // is not taken from the row being replaced.
    static kiv::chat::ChatMessage message(const QVariantMap& fields)
    {
        using kiv::chat::ChatMessage;
        ChatMessage made;
        // A missing role and a role that chatRole does not know both become user; status falls
        // back to idle in the same way.
        made.role = kiv::chat::chatRole(fields.value("role", "user").toString().toStdString()).value_or(ChatMessage::Role::user);
        made.content = fields.value("content").toString().toStdString();
        made.isStreaming = fields.value("isStreaming").toBool();
        // The key's presence decides, so an agent name given as "" is set, while one left out
        // stays unset.
        if (fields.contains("agentName"))
            made.agentName = fields.value("agentName").toString().toStdString();
        made.status = kiv::chat::chatStatus(fields.value("status", "idle").toString().toStdString()).value_or(ChatMessage::Status::idle);
        if (fields.contains("toolCalls")) {
            // An empty list in the fields gives a present but empty list of calls, which differs
            // from having no list at all.
            made.toolCalls.emplace();
            for (const auto& entry : fields.value("toolCalls").toList()) {
                auto call = entry.toMap();
                ChatMessage::ToolCallDisplay display;
                display.name = call.value("name").toString().toStdString();
                display.isRunning = call.value("isRunning").toBool();
                // A call without a result stays without one, as it is while a tool still runs.
                if (call.contains("result"))
                    display.result = call.value("result").toString().toStdString();
                // Milliseconds since the epoch: 1767225600000 is the same instant as
                // kWallOriginSeconds. A missing value becomes 0, the epoch itself.
                display.startedAt = kiv::time::TimePoint(std::chrono::milliseconds(call.value("startedAt").toLongLong()));
                made.toolCalls->push_back(std::move(display));
            }
        }
        if (fields.contains("installOffers")) {
            made.installOffers.emplace();
            for (const auto& entry : fields.value("installOffers").toList()) {
                auto offer = entry.toMap();
                // The values are matched to the offer's fields by position. Nearly all are
                // strings, so a changed order would still compile and put text in the wrong place.
                made.installOffers->push_back({ offer.value("providerID").toString().toStdString(),
                    offer.value("displayName").toString().toStdString(), offer.value("tagline").toString().toStdString(),
                    offer.value("iconName").toString().toStdString(), offer.value("capability").toString().toStdString(),
                    offer.value("sizeMB").toInt(), offer.value("installMethodTag").toString().toStdString(),
                    offer.value("originalPrompt").toString().toStdString() });
            }
        }
        return made;
    }

    kiv::chat::ChatMessageModel m_messages;
};

// The hand-driven clock, the notice centre the views listen on, the
// clipboard and the apps the install cards open.
class TestBench : public QObject {
    Q_OBJECT

public:
    TestBench(kiv::ManualScheduler& clock, kiv::notify::NotificationCenter& notifications, std::string applications)
        : m_clock(clock)
        , m_notifications(notifications)
        , m_applications(std::move(applications))
    {
    }

    // The views and the chat session share this clock, so one call moves both.
    Q_INVOKABLE int advance(int milliseconds) { return m_clock.advance(std::chrono::milliseconds(milliseconds)); }
    // Posts a notice with user info given as JSON text.
    Q_INVOKABLE void post(const QString& name, const QString& userInfo = QStringLiteral("{}"))
    {
        // Text that does not parse is posted as an empty object, so a typing mistake in a test
        // shows up as a notice without user info.
        auto info = kiv::json::parse(userInfo.toStdString());
        m_notifications.post(name.toStdString(), info ? *info : nlohmann::json::object());
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboardText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }
    // Installs a desktop entry for an app name, as a package would.
    Q_INVOKABLE void installDesktopEntry(const QString& appName)
    {
        auto name = appName.toStdString();
        // The entry goes into the one folder the views search for apps. Its Exec is the command
        // true, which does nothing, should anything launch it.
        auto file = fmt::format("{}/{}.desktop", m_applications, name);
        (void)kiv::base::writeFileAtomically(file, fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec=true\n", name));
    }
    Q_INVOKABLE QStringList opened() const { return m_opened; }
    Q_INVOKABLE QStringList installRequests() const { return m_installs; }

    // The two note functions are filled by the environment's callbacks and are not invokable, so
    // QML can only read the lists.
    void noteOpened(const std::filesystem::path& entry) { m_opened.push_back(QString::fromStdString(entry.string())); }
    void noteInstall(const std::string& providerID) { m_installs.push_back(QString::fromStdString(providerID)); }

private:
    // Held by reference: the setup declares its clock and notification centre before the bench, so
    // both outlive it.
    kiv::ManualScheduler& m_clock;
    kiv::notify::NotificationCenter& m_notifications;
    std::string m_applications;
    QStringList m_opened;
    QStringList m_installs;
};

} // namespace

// A running brain with a local model that answers every chat, a real chat
// session over it, and the chat views configured on the hand-driven clock.
class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Qt Quick Test calls this slot by name for each new engine before the test's QML is loaded,
    // so import paths and context properties are ready in time.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        std::filesystem::create_directories(m_applications);
        // Each test file gets an engine of its own; the brain and the session serve them all.
        if (!m_session)
            startSession();
        // The callbacks only write to the bench: an install request is recorded by provider id and
        // no installer runs.
        kiv::chat::ChatViewsEnvironment::configure(*engine,
            { .scheduler = m_clock,
                .notifications = m_notifications,
                .mainQueue = *m_mainQueue,
                .installer = { .phases = {},
                    .install = [this](const kiv::brain::CreativeProvider& provider) { m_bench->noteInstall(provider.id); } },
                .applicationFolders = { m_applications },
                .open = [this](const std::filesystem::path& entry) -> kiv::Expected<void> {
                    // Returning an empty value reports success, so the views go on as if the app
                    // had opened.
                    m_bench->noteOpened(entry);
                    return {};
                },
                .wallOrigin = kiv::time::TimePoint(std::chrono::seconds(kWallOriginSeconds)) });
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
        // A context property does not take ownership; bench, transcript and session stay owned by
        // this setup and must outlive the engine's use of them.
        context->setContextProperty(QStringLiteral("bench"), m_bench.get());
        context->setContextProperty(QStringLiteral("transcript"), &m_transcript);
        context->setContextProperty(QStringLiteral("session"), m_session.get());
    }

    // Called by name once the tests have ended. The session goes first because it uses the cost
    // observer and the brain's services; the queue and the ledger remain until the members are
    // destroyed.
    void cleanupTestCase()
    {
        m_session.reset();
        m_costObserver.reset();
        m_brain.reset();
    }

private:
    void startSession()
    {
        // Needs the application object, which does not exist yet when the test's main constructs
        // this setup. That is why the session is started from the first engine and not in a member
        // initialiser.
        m_mainQueue = std::make_unique<kiv::appkit::QtMainQueue>(*QCoreApplication::instance());
        // The script registers the answer to /api/chat on the fake model server, so chats take the
        // real path through the brain without a real model.
        m_brain = std::make_unique<kiv::brain::test::RunningBrain>(kiv::brain::test::RunningBrain::Setup {
            .localModels = { std::string(kChatModel) },
            .script = [](kiv::brain::test::RunningBrain& brain) {
                brain.ollama.handle("POST", "/api/chat", kiv::brain::test::ollamaChatAnswering("Hello from the brain."));
            } });
        m_brain->brain->setActiveLocalModel(kChatModel);
        // Ledger and settings live in the temporary folder, so no test touches the user's own
        // usage data or preferences.
        m_ledger = std::make_unique<kiv::usage::UsageStore>(m_folder.file("usage.db"));
        m_ledger->initialize();
        m_costObserver = std::make_unique<kiv::appkit::ChatCostObserver>(
            *m_ledger, kiv::defaults::UserDefaults(m_folder.file("settings.json")), *m_mainQueue);
        // The session talks to the brain over loopback HTTP on the port it was given. With null
        // persistence, no chat store is handed to it.
        m_session = std::make_unique<kiv::chat::ChatViewModel>(kiv::chat::ChatViewModel::Dependencies {
            .costObserver = *m_costObserver,
            .client = std::make_shared<kiv::chat::ChatStreamClient>(fmt::format("http://127.0.0.1:{}", m_brain->port), m_http),
            .persistence = nullptr,
            .mainQueue = *m_mainQueue,
            .clock = m_clock,
            .services = kiv::chat::chatTurnServices(*m_brain->brain),
            .notifications = m_notifications });
    }

    // Declaration order matters here: the folder gives m_applications its path, and the bench
    // takes that path, the clock and the notification centre. Destruction runs backwards, so the
    // folder goes last.
    kiv::test::TempDir m_folder;
    std::string m_applications { m_folder.path() + "/applications" };
    kiv::ManualScheduler m_clock;
    kiv::notify::NotificationCenter m_notifications;
    std::unique_ptr<kiv::appkit::QtMainQueue> m_mainQueue;
    std::unique_ptr<TestBench> m_bench { std::make_unique<TestBench>(m_clock, m_notifications, m_applications) };
    TestTranscript m_transcript;
    kiv::http::HttpClient m_http;
    std::unique_ptr<kiv::brain::test::RunningBrain> m_brain;
    std::unique_ptr<kiv::usage::UsageStore> m_ledger;
    std::unique_ptr<kiv::appkit::ChatCostObserver> m_costObserver;
    // Also serves as the sign that startSession has run, so it is assigned as the last step there.
    std::unique_ptr<kiv::chat::ChatViewModel> m_session;
};

// Generates main, which constructs the setup and then runs the QML tests. The moc output is
// included below because the Q_OBJECT classes are defined in this source file.
QUICK_TEST_MAIN_WITH_SETUP(KivChatViewsQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
