/*
 * Supplies chat views with a clock, text helpers and models that share one scheduler, notification
 * centre and main queue. configure() parks the services on the QML engine as a named child, and
 * create() looks them up there, falling back to a set of its own. configure() therefore has to run
 * before create() to have an effect. The make functions pass the shared services on to each new
 * object and give it the caller's owner as parent.
 */
#include "KivChatViews/ChatViewsEnvironment.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivAppKitQt/UrlOpener.h"
#include "KivAppKitQt/TimerScheduler.h"
#include "KivChatViews/BanterDeck.h"
#include "KivChatViews/ForgeActivity.h"
#include "KivChatViews/StagedForgePipelineModel.h"
#include "KivShell/DesktopEntries.h"

#include <QQmlEngine>
#include <QTextBoundaryFinder>

#include <cmath>
#include <random>

namespace kiv::chat {

namespace {

constexpr const char* kConfigurationName = "kivChatViewsConfiguration";
constexpr const char* kDefaultsName = "kivChatViewsDefaults";

// Lives as long as the engine that is its parent, and is found again by its object name.
class Configuration : public QObject {
public:
    Configuration(ChatViewsEnvironment::Services services, QObject* engine)
        : QObject(engine)
        , services(std::move(services))
    {
        setObjectName(QString::fromLatin1(kConfigurationName));
    }

    ChatViewsEnvironment::Services services;
};

// Timers, an event loop and notices of their own, for an engine nobody
// configured (a view shown without the program).
class Defaults : public QObject {
public:
    explicit Defaults(QObject* engine)
        : QObject(engine)
        , mainQueue(*engine)
    {
        setObjectName(QString::fromLatin1(kDefaultsName));
    }

    appkit::TimerScheduler timers;
    appkit::QtMainQueue mainQueue;
    notify::NotificationCenter notifications;
};

} // namespace

// The first time comes from the member, as the parameter has been moved from; this needs m_wallNow
// declared ahead of m_now.
ClockTicker::ClockTicker(Scheduler& scheduler, std::chrono::milliseconds interval, std::function<double()> wallNow, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_interval(interval)
    , m_wallNow(std::move(wallNow))
    , m_now(m_wallNow())
{
    arm();
}

void ClockTicker::arm()
{
    // Each call is good for one tick. The time is stored before the signal, so listeners read the
    // new value, and the next wait is armed after they have run.
    m_next = m_scheduler.schedule(m_interval, [this] {
        m_now = m_wallNow();
        Q_EMIT ticked();
        arm();
    });
}

// Notes the scheduler's time next to the wall time given; wallNow() measures from that pair.
ChatViewsEnvironment::ChatViewsEnvironment(Services services, QObject* parent)
    : QObject(parent)
    , m_scheduler(services.scheduler)
    , m_notifications(services.notifications)
    , m_mainQueue(services.mainQueue)
    , m_wallOrigin(services.wallOrigin)
    , m_clockOrigin(services.scheduler.now())
    , m_installer(std::make_unique<CreativeInstallerBridge>(CreativeInstallerBridge::Dependencies {
          .installer = std::move(services.installer),
          .notifications = services.notifications,
          .mainQueue = services.mainQueue,
          .applicationFolders = std::move(services.applicationFolders),
          .open = std::move(services.open) }))
{
}

ChatViewsEnvironment::~ChatViewsEnvironment() = default;

void ChatViewsEnvironment::configure(QQmlEngine& engine, Services services)
{
    // Removes an earlier configuration, so the lookup in create() cannot find the old one. An
    // environment already created keeps the services it was given.
    delete engine.findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly);
    new Configuration(std::move(services), &engine);
}

ChatViewsEnvironment* ChatViewsEnvironment::create(QQmlEngine* engine, QJSEngine*)
{
    auto* found = engine ? engine->findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly) : nullptr;
    // Configuration has no Q_OBJECT, so qobject_cast would not do. The cast also gives null when
    // nothing was found. The services are copied, leaving the configuration ready for another
    // create().
    if (auto* configuration = dynamic_cast<Configuration*>(found))
        return new ChatViewsEnvironment(configuration->services);
    auto* defaults = new Defaults(engine);
    return new ChatViewsEnvironment(Services { .scheduler = defaults->timers,
        .notifications = defaults->notifications,
        .mainQueue = defaults->mainQueue,
        .installer = {},
        .applicationFolders = shell::xdgApplicationFolders(),
        .open = launchDesktopEntry,
        .wallOrigin = time::Clock::now() });
}

Expected<void> ChatViewsEnvironment::launchDesktopEntry(const std::filesystem::path& entry)
{
    return appkit::UrlOpener::launchApp(entry.string());
}

// Advances the wall origin by the scheduler's progress instead of asking the system clock again.
// An origin at 1,000,000 ms and 2,500 ms of progress give 1,002,500.
double ChatViewsEnvironment::wallNow() const
{
    auto moment = m_wallOrigin + std::chrono::duration_cast<time::Clock::duration>(m_scheduler.now() - m_clockOrigin);
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

int ChatViewsEnvironment::elapsedSeconds(double startMs, double nowMs)
{
    // Part seconds are dropped: 1,000 to 3,999 ms gives 2. A start in the future, NaN or infinity
    // gives 0.
    auto seconds = std::trunc((nowMs - startMs) / 1000.0);
    if (!std::isfinite(seconds) || seconds < 1)
        return 0;
    // The cap keeps the value within a 32-bit int, where the conversion is defined.
    return static_cast<int>(std::min(seconds, 1e9));
}

QString ChatViewsEnvironment::chipPath(const QString& path)
{
    // Counts graphemes rather than QChars, so a cut never splits a surrogate pair or a letter from
    // its combining mark.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, path);
    for (auto at = characters.toNextBoundary(); at != -1 && at < path.size(); at = characters.toNextBoundary())
        starts.push_back(at);
    // `starts` holds where every character but the first begins.
    auto count = static_cast<qsizetype>(starts.size()) + (path.isEmpty() ? 0 : 1);
    if (count <= kChipPathCharacters)
        return path;
    // Keeps one character less than the limit, to leave room for the ellipsis. With a limit of 5
    // and "abcdefgh", `starts` is 1 to 7, the index is 7 - 4 = 3, and the cut at 4 gives the
    // ellipsis and "efgh".
    auto keep = starts[starts.size() - static_cast<std::size_t>(kChipPathCharacters - 1)];
    return QStringLiteral("\u2026") + path.mid(keep);
}

StagedForgePipelineModel* ChatViewsEnvironment::makePipelineModel(QObject* owner)
{
    return new StagedForgePipelineModel(m_scheduler, m_notifications, m_mainQueue, owner);
}

ForgeActivity* ChatViewsEnvironment::makeForgeActivity(QObject* owner)
{
    return new ForgeActivity(m_scheduler, m_notifications, m_mainQueue, owner);
}

BanterDeck* ChatViewsEnvironment::makeBanterDeck(QObject* owner)
{
    // A fresh random seed for each deck, so two decks do not run in step by design.
    return new BanterDeck(m_scheduler, std::random_device {}(), owner);
}

ClockTicker* ChatViewsEnvironment::makeTicker(int intervalMs, QObject* owner)
{
    // Raises zero or negative intervals to 1 ms, since the ticker re-arms itself without end. The
    // callback uses this environment, which must outlive the ticker.
    return new ClockTicker(m_scheduler, std::chrono::milliseconds(std::max(intervalMs, 1)), [this] { return wallNow(); }, owner);
}

} // namespace kiv::chat

#include "moc_ChatViewsEnvironment.cpp"
