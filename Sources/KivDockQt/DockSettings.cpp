#include "KivDockQt/DockSettings.h"

#include "KivDock/DockPosition.h"

namespace kiv::dock {

DockSettings::DockSettings(const defaults::UserDefaults& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    reload();
}

void DockSettings::reload()
{
    const auto stored = m_settings.stringForKey(kPositionKey);
    const auto position = dockPositionFromRaw(stored.value_or("")).value_or(DockPosition::left);
    const auto name = rawValue(position);
    m_position = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    m_iconSize = m_settings.objectForKey(kIconSizeKey) ? m_settings.doubleForKey(kIconSizeKey) : kDefaultIconSize;
    m_autoHide = m_settings.objectForKey(kAutoHideKey) ? m_settings.boolForKey(kAutoHideKey) : true;
    m_magnification = m_settings.objectForKey(kMagnificationKey) ? m_settings.doubleForKey(kMagnificationKey) : kDefaultMagnification;
    Q_EMIT changed();
}

} // namespace kiv::dock

#include "moc_DockSettings.cpp"
