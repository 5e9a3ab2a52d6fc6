/*
 * Reads and writes the dock settings straight through the user defaults, with no copy of its own.
 * settingOf ties each Key to its stored name and fallback, and number and store both go through
 * it. A setter compares with the value now in effect, writes, then calls announce, which tells the
 * bindings first and the selected project's callback after.
 */
#include "DockSettingsModel.h"

#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <cmath>

namespace kiv::webdesigner::views {


DockSettingsModel::Setting DockSettingsModel::settingOf(Key key)
{
    using Store = WebDesignerStore;
    switch (key) {
    case Key::minSize:
        return { Store::dockMagnifyBaseSizeKey, kDefaultMin };
    case Key::maxSize:
        return { Store::dockMagnifyMaxSizeKey, kDefaultMax };
    case Key::spacing:
        return { Store::dockMagnifySpacingKey, kDefaultSpacing };
    case Key::width:
        break;
    }
    // Width is returned after the switch, so every path returns a setting without a default case
    // that would hide a Key added later.
    return { Store::dockMagnifyWidthKey, kDefaultWidth };
}

DockSettingsModel::DockSettingsModel(defaults::UserDefaults& settings, std::function<std::optional<std::string>()> selectedProject,
    std::function<void(const std::string&)> changed, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_selectedProject(std::move(selectedProject))
    , m_changed(std::move(changed))
{
}

bool DockSettingsModel::magnify() const
{
    auto stored = m_settings.objectForKey(WebDesignerStore::dockMagnifyDefaultsKey);
    // The switch counts as on when nothing is stored or the stored value is not a boolean.
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}

double DockSettingsModel::number(Key key) const
{
    const auto setting = settingOf(key);
    auto stored = m_settings.objectForKey(setting.key);
    // Text, a missing value or a non-finite number gives the fallback: a minimum stored as the
    // text "40" reads as 33. Finite numbers come back as stored, without a range check.
    return stored && stored->is_number() && std::isfinite(stored->get<double>()) ? stored->get<double>() : setting.fallback;
}

double DockSettingsModel::maxLowerBound() const
{
    return inspector::dockMaxLowerBound(minSize());
}

QString DockSettingsModel::summary() const
{
    return QString::fromStdString(inspector::dockRangeSummary(minSize(), maxSize()));
}

void DockSettingsModel::store(Key key, double value)
{
    (void)m_settings.setDouble(settingOf(key).key, value);
}

void DockSettingsModel::announce()
{
    Q_EMIT settingsChanged();
    // An empty m_selectedProject function counts as no project, so the check comes before the
    // call.
    if (auto project = m_selectedProject ? m_selectedProject() : std::nullopt; project && m_changed)
        m_changed(*project);
}

void DockSettingsModel::setMagnify(bool on)
{
    // An unset switch already reads as on, so turning it on writes nothing.
    if (on == magnify())
        return;
    (void)m_settings.setBool(WebDesignerStore::dockMagnifyDefaultsKey, on);
    announce();
}

void DockSettingsModel::setMinSize(double value)
{
    if (value == minSize())
        return;
    // With the defaults 33 and 132, a minimum of 150 stores 150 as the maximum too, while 40
    // leaves the maximum alone.
    store(Key::minSize, value);
    // The maximum never stays below a raised minimum.
    if (value > maxSize())
        store(Key::maxSize, value);
    // Sent once after both writes, so listeners do not meet the new minimum with the old maximum.
    announce();
}

void DockSettingsModel::setMaxSize(double value)
{
    if (value == maxSize())
        return;
    store(Key::maxSize, value);
    announce();
}

void DockSettingsModel::setSpacing(double value)
{
    if (value == spacing())
        return;
    store(Key::spacing, value);
    announce();
}

void DockSettingsModel::setDockWidth(double value)
{
    if (value == dockWidth())
        return;
    store(Key::width, value);
    announce();
}

void DockSettingsModel::reset()
{
    // The defaults are written as values, not removed, and announced once even if nothing
    // differed.
    store(Key::minSize, kDefaultMin);
    store(Key::maxSize, kDefaultMax);
    store(Key::spacing, kDefaultSpacing);
    store(Key::width, kDefaultWidth);
    announce();
}

} // namespace kiv::webdesigner::views
