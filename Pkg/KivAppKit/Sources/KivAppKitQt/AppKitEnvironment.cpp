/*
 * Gives QML code the kit's data directory, scheduler, spring constants and icon lookups through
 * one object per engine. configure() leaves its settings on the engine as a named child, and
 * create() reads them when the engine makes the object, so configure() must run first. Without
 * settings create() uses the default data directory.
 */
#include "KivAppKitQt/AppKitEnvironment.h"

#include "KivAppKit/DevUnlock.h"
#include "KivAppKitQt/CardLayoutState.h"
#include "KivAppKitQt/KivAppAssets.h"
#include "KivBase/Environment.h"
#include "KivTheme/ThemeMode.h"

#include <QQmlEngine>

#include <numbers>

namespace kiv::appkit {

namespace {

// SpringAnimation's fixed step.
constexpr double kQuickSpringStepSeconds = 0.016;

constexpr const char* kConfigurationName = "kivAppKitConfiguration";

// Kept on the engine until the engine makes its AppKit instance.
class Configuration : public QObject {
public:
    // The engine is the parent and deletes this object with itself. The scheduler is held by
    // reference and must outlive the environment made from it.
    Configuration(QString dataDirectory, Scheduler& scheduler, QObject* engine)
        : QObject(engine)
        , dataDirectory(std::move(dataDirectory))
        , scheduler(scheduler)
    {
        setObjectName(QString::fromLatin1(kConfigurationName));
    }

    QString dataDirectory;
    Scheduler& scheduler;
};

} // namespace

QuickSpring quickSpring(double responseSeconds, double dampingFraction)
{
    // Stiffness is the square of the angular frequency and damping is twice fraction times
    // frequency, both scaled by the step. A response of 0.5 and a fraction of 1 give a frequency
    // of about 12.57, so spring is about 2.53 and damping about 0.40. The response must be above
    // zero, as it divides.
    double angularFrequency = 2 * std::numbers::pi / responseSeconds;
    return { angularFrequency * angularFrequency * kQuickSpringStepSeconds,
        2 * dampingFraction * angularFrequency * kQuickSpringStepSeconds };
}

AppKitEnvironment::AppKitEnvironment(QString dataDirectory, Scheduler* scheduler, QObject* parent)
    : QObject(parent)
    , m_dataDirectory(std::move(dataDirectory))
    , m_scheduler(scheduler ? scheduler : &m_timers)
{
}

void AppKitEnvironment::configure(QQmlEngine& engine, const QString& dataDirectory, Scheduler& scheduler)
{
    // Removes earlier settings so that the name stays unique among the engine's children. An
    // environment already created keeps what it was given.
    delete engine.findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly);
    new Configuration(dataDirectory, scheduler, &engine);
}

AppKitEnvironment* AppKitEnvironment::create(QQmlEngine* engine, QJSEngine*)
{
    auto* found = engine ? engine->findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly) : nullptr;
    // Configuration has no Q_OBJECT macro, so qobject_cast would not work on it.
    if (auto* configuration = dynamic_cast<Configuration*>(found))
        return new AppKitEnvironment(configuration->dataDirectory, &configuration->scheduler);
    return new AppKitEnvironment(QString::fromStdString(base::kivDataDirectory()));
}

Scheduler* AppKitEnvironment::schedulerOf(QObject* object)
{
    // Objects that no QML engine knows have no engine, so callers must handle a null result.
    auto* engine = object ? qmlEngine(object) : nullptr;
    if (!engine)
        return nullptr;
    // Asking for the singleton makes it if needed, which fixes the configuration from then on.
    auto* environment = engine->singletonInstance<AppKitEnvironment*>(qmlTypeId("Kiv.AppKit", 1, 0, "AppKit"));
    return environment ? &environment->scheduler() : nullptr;
}

void AppKitEnvironment::setDataDirectory(const QString& directory)
{
    // Setting the same directory again emits nothing, so bindings are not re-evaluated for no
    // reason.
    if (directory == m_dataDirectory)
        return;
    m_dataDirectory = directory;
    Q_EMIT dataDirectoryChanged();
}

double AppKitEnvironment::revealSpring() const
{
    return quickSpring(kRevealResponse, kRevealDampingFraction).spring;
}

double AppKitEnvironment::revealDamping() const
{
    return quickSpring(kRevealResponse, kRevealDampingFraction).damping;
}

double AppKitEnvironment::standardSpring() const
{
    auto standard = theme::Motion {}.standard;
    return quickSpring(standard.durationSeconds, standard.dampingFraction).spring;
}

double AppKitEnvironment::standardDamping() const
{
    auto standard = theme::Motion {}.standard;
    return quickSpring(standard.durationSeconds, standard.dampingFraction).damping;
}

CardLayoutState* AppKitEnvironment::makeCardLayoutState(const QString& appID, QObject* owner)
{
    auto* state = new CardLayoutState(appID, CardPersistence(m_dataDirectory.toStdString()), *m_scheduler, owner);
    // QML could otherwise take ownership of a parentless object returned to it and collect it
    // while C++ still uses it.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

QString AppKitEnvironment::assetName(const QString& icon) const
{
    auto source = appIconSource(icon.toStdString());
    // A system symbol gives an empty name, which hasImage() answers with false; "asset:canvas"
    // gives "canvas".
    if (source.kind != AppIconSource::Kind::asset)
        return {};
    return QString::fromStdString(source.name);
}

bool AppKitEnvironment::hasImage(const QString& name) const
{
    return !name.isEmpty() && KivAppAssets::image(name).has_value();
}

} // namespace kiv::appkit

#include "moc_AppKitEnvironment.cpp"
