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

} // namespace

QuickSpring quickSpring(double responseSeconds, double dampingFraction)
{
    double angularFrequency = 2 * std::numbers::pi / responseSeconds;
    return { angularFrequency * angularFrequency * kQuickSpringStepSeconds,
        2 * dampingFraction * angularFrequency * kQuickSpringStepSeconds };
}

AppKitEnvironment::AppKitEnvironment(QObject* parent)
    : QObject(parent)
    , m_dataDirectory(QString::fromStdString(base::kivDataDirectory()))
{
}

AppKitEnvironment* AppKitEnvironment::of(QQmlEngine& engine)
{
    return engine.singletonInstance<AppKitEnvironment*>(qmlTypeId("Kiv.AppKit", 1, 0, "AppKit"));
}

void AppKitEnvironment::setDataDirectory(const QString& directory)
{
    if (directory == m_dataDirectory)
        return;
    m_dataDirectory = directory;
    emit dataDirectoryChanged();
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
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

QString AppKitEnvironment::assetName(const QString& icon) const
{
    auto source = appIconSource(icon.toStdString());
    if (source.kind != AppIconSource::Kind::asset)
        return {};
    return QString::fromStdString(source.name);
}

bool AppKitEnvironment::hasImage(const QString& name) const
{
    return !name.isEmpty() && KivAppAssets::image(name).has_value();
}

} // namespace kiv::appkit
