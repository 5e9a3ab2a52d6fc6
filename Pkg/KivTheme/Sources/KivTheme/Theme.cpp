/*
 * Bridges the plain theme tokens to Qt types for QML. The mode is the object's only state: both
 * setters end in `setThemeMode`, and the getters compute their values from the mode at each call,
 * so one signal is enough to refresh them all.
 */
#include "KivTheme/Theme.h"

namespace kiv::theme {

QColor toQColor(const Rgba& colour)
{
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green), static_cast<float>(colour.blue),
        static_cast<float>(colour.alpha));
}

// Empty stops are skipped, so the list can be shorter than the gradient, or empty.
QVariantList toColorList(const Gradient& gradient)
{
    QVariantList colours;
    for (const auto& stop : gradient.stops) {
        if (stop)
            colours.append(QVariant::fromValue(toQColor(*stop)));
    }
    return colours;
}

Theme::Theme(QObject* parent)
    : QObject(parent)
{
}

Theme::Theme(ThemeMode mode, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
{
}

void Theme::setThemeMode(ThemeMode mode)
{
    if (mode == m_mode)
        return;
    // Stored before the signal, since handlers read the properties back at once.
    m_mode = mode;
    Q_EMIT modeChanged();
}

QString Theme::modeName() const
{
    auto raw = rawValue(m_mode);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void Theme::setModeName(const QString& name)
{
    setThemeMode(themeModeFrom(name.toStdString()));
}

// Names match exactly, case included. A new colour property of the class needs a row here, or it
// reads as no colour at all.
std::optional<ColourUse> Theme::colourUse(std::string_view name)
{
    struct Role {
        std::string_view name;
        ColourUse use;
    };
    static constexpr Role kRoles[] {
        { "opaqueBackground", ColourUse::ground },
        { "sheetBackground", ColourUse::ground },
        { "sidebarTint", ColourUse::ground },
        { "sidebarBackground", ColourUse::ground },
        { "contentBackground", ColourUse::ground },
        { "contentTint", ColourUse::ground },
        { "cardBackground", ColourUse::ground },
        { "barBackground", ColourUse::ground },
        { "canvasBackground", ColourUse::ground },
        { "inputBackground", ColourUse::ground },
        { "textPrimary", ColourUse::text },
        { "textBody", ColourUse::text },
        { "textSecondary", ColourUse::text },
        { "dotColor", ColourUse::mark },
        { "brand", ColourUse::mark },
        { "cardStroke", ColourUse::divider },
    };
    for (const auto& role : kRoles) {
        if (role.name == name)
            return role.use;
    }
    return std::nullopt;
}

QString Theme::displayName() const
{
    // The qualifier is needed: inside the class the bare name finds this method instead of the
    // free function.
    auto name = theme::displayName(m_mode);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Gives an empty string for a mode without an appearance of its own.
QString Theme::appearance() const
{
    auto value = theme::appearance(m_mode);
    if (!value)
        return {};
    return *value == Appearance::vibrantLight ? QStringLiteral("vibrantLight") : QStringLiteral("vibrantDark");
}

} // namespace kiv::theme

#include "moc_Theme.cpp"
