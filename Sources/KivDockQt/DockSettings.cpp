/*
 * Copies four stored settings into members that QML reads, at construction and on `reload`, and
 * signals a value only when it differs from the copy held.
 */
#include "KivDockQt/DockSettings.h"

#include "KivDock/DockPosition.h"

#include <utility>

namespace kiv::dock {

// The store is kept by reference, so it must outlive this object.
DockSettings::DockSettings(const defaults::UserDefaults& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    reload();
}

template <typename Value>
void DockSettings::assign(Value& field, Value value, void (DockSettings::*changed)())
{
    if (field == value)
        return;
    // The field is set before the signal, so a slot that reads the property gets the new value.
    field = std::move(value);
    Q_EMIT(this->*changed)();
}

void DockSettings::reload()
{
    const auto stored = m_settings.stringForKey(kPositionKey);
    const auto position = dockPositionFromRaw(stored.value_or("")).value_or(DockPosition::left);
    const auto name = rawValue(position);
    assign(m_position, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), &DockSettings::positionChanged);
    assign(m_iconSize, m_settings.objectForKey(kIconSizeKey) ? m_settings.doubleForKey(kIconSizeKey) : kDefaultIconSize,
        &DockSettings::iconSizeChanged);
    // The key's presence is tested first, so a stored false stays false and is not taken for a
    // missing value.
    assign(m_autoHide, m_settings.objectForKey(kAutoHideKey) ? m_settings.boolForKey(kAutoHideKey) : true, &DockSettings::autoHideChanged);
    assign(m_magnification, m_settings.objectForKey(kMagnificationKey) ? m_settings.doubleForKey(kMagnificationKey) : kDefaultMagnification,
        &DockSettings::magnificationChanged);
}

} // namespace kiv::dock

#include "moc_DockSettings.cpp"
