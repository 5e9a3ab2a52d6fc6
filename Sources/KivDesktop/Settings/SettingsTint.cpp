/*
 * Looks up the tints for a theme mode's name in the settings core and hands each to QML as a
 * colour.
 */
#include "KivSettings/SettingsTint.h"

#include "KivSettingsCore/SettingsTints.h"

namespace kiv::settings {

namespace {

QColor toColor(const Tint& tint)
{
    // A tint is pure white or pure black, told apart further only by opacity: white at 0.1 becomes
    // (1, 1, 1, 0.1).
    auto level = tint.white ? 1.0f : 0.0f;
    return QColor::fromRgbF(level, level, level, static_cast<float>(tint.opacity));
}

SettingsTints tintsOf(const QString& mode)
{
    return settingsTints(mode.toStdString());
}

} // namespace

SettingsTint::SettingsTint(QObject* parent)
    : QObject(parent)
{
}

QColor SettingsTint::stroke(const QString& mode) const
{
    return toColor(tintsOf(mode).stroke);
}

QColor SettingsTint::cardFill(const QString& mode) const
{
    return toColor(tintsOf(mode).cardFill);
}

QColor SettingsTint::fieldFill(const QString& mode) const
{
    return toColor(tintsOf(mode).fieldFill);
}

} // namespace kiv::settings
