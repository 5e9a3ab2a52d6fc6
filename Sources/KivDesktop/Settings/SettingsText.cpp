/*
 * Turns the settings core's tables of fixed choices into lists of maps that QML can bind, and
 * formats stored dock values as text. Each list is built anew when read and keeps the order of its
 * source table. Stored values may be anything: an unknown agent id becomes row -1, and a value
 * that is not a number is passed on as NaN for the core to word.
 */
#include "KivSettings/SettingsText.h"

#include "KivSettingsCore/DockSectionText.h"
#include "KivSettingsCore/KeyboardShortcuts.h"
#include "KivSettingsCore/SectionLists.h"
#include "KivSkills/SkillLearningConsent.h"
#include "KivTheme/Theme.h"

#include <QVariantMap>

#include <array>
#include <limits>

namespace kiv::settings {

namespace {

// A string_view need not end in a null byte, so its length is passed along.
QString text(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// A stored value that is not a number reads as not finite.
double number(const QVariant& value)
{
    bool ok = false;
    auto converted = value.toDouble(&ok);
    return ok ? converted : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

SettingsText::SettingsText(QObject* parent)
    : QObject(parent)
{
}

QVariantList SettingsText::dockPositions() const
{
    QVariantList positions;
    for (const auto& choice : dockPositionChoices())
        positions.push_back(QVariantMap { { "id", text(choice.id) }, { "label", text(choice.label) } });
    return positions;
}

QVariantList SettingsText::keyboardShortcuts() const
{
    QVariantList rows;
    // The settings:: prefix is needed in this class wherever a member shares its name with the
    // core's function; without it the name would mean the member itself.
    for (const auto& shortcut : settings::keyboardShortcuts())
        rows.push_back(QVariantMap { { "keys", text(shortcut.keys) }, { "action", text(shortcut.action) } });
    return rows;
}

// The swatch labels name the look, not the mode: black is the gray one. Each
// swatch is filled with its mode's canvas, so it shows the look it names.
QVariantList SettingsText::themeModes() const
{
    // Labels are matched to modes by position alone. A mode added to or moved within
    // kAllThemeModes needs the same change here, or swatches get the wrong label or the index runs
    // past the array.
    static constexpr std::array<const char*, 4> labels { "White", "Glass", "Gray", "Black" };
    QVariantList modes;
    for (std::size_t index = 0; index < theme::kAllThemeModes.size(); ++index) {
        auto mode = theme::kAllThemeModes[index];
        modes.push_back(QVariantMap {
            { "mode", text(theme::rawValue(mode)) }, { "label", QString::fromLatin1(labels[index]) }, { "ground", theme::toQColor(theme::canvasBackground(mode)) } });
    }
    return modes;
}

QVariantList SettingsText::builtInAgents() const
{
    QVariantList rows;
    for (const auto& agent : settings::builtInAgents())
        rows.push_back(QVariantMap { { "id", text(agent.id) }, { "name", text(agent.name) }, { "description", text(agent.description) } });
    return rows;
}

QVariantList SettingsText::aboutLinks() const
{
    QVariantList rows;
    for (const auto& link : settings::aboutLinks())
        rows.push_back(QVariantMap {
            { "icon", text(link.icon) }, { "title", text(link.title) }, { "subtitle", text(link.subtitle) }, { "url", text(link.url) } });
    return rows;
}

QVariantList SettingsText::skillConsents() const
{
    using Consent = skills::SkillLearningConsentSetting;
    QVariantList rows;
    for (auto mode : Consent::allCases)
        rows.push_back(QVariantMap { { "raw", text(Consent::rawValue(mode)) }, { "title", text(Consent::label(mode)) },
            { "explanation", text(Consent::explanation(mode)) } });
    return rows;
}

int SettingsText::agentRow(const QString& stored) const
{
    // The core answers an optional row; QML gets a plain int, with -1 for none, so row 0 stays a
    // valid answer.
    auto row = selectedAgentRow(stored.toStdString());
    return row ? static_cast<int>(*row) : -1;
}

QString SettingsText::iconSizeText(const QVariant& size) const
{
    // The value goes through `number` first, so a damaged setting reaches the formatter as NaN and
    // not as a believable 0.
    return text(settings::iconSizeText(number(size)));
}

QString SettingsText::magnificationText(const QVariant& level) const
{
    return text(settings::magnificationText(number(level)));
}

} // namespace kiv::settings
