/*
 * Backs the Properties card with local copies of the page colours, the creation-background switch
 * and the halftone scale. sync() loads them when another project is selected and otherwise leaves
 * them alone. Colours reach the store through the commit methods, the switch saves directly, and
 * the scale goes through the single-shot timer m_halftoneQuiet. Each path passes updateProject a
 * closure that sets one field, so edits not yet committed in the other fields are not saved along
 * with it.
 */
#include "PropertiesCardModel.h"

#include "KivBase/Files.h"
#include "KivText/Text.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/SiteText.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "QtText.h"
#include "SelectedProject.h"

namespace kiv::webdesigner::views {

PropertiesCardModel::PropertiesCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_store(store)
{
    m_halftoneQuiet.setSingleShot(true);
    m_halftoneQuiet.setInterval(kHalftoneQuiet);
    connect(&m_halftoneQuiet, &QTimer::timeout, this, [this] { saveHalftoneScale(); });
    followSelectedProject(m_window, this, [this] { sync(); });
}

void PropertiesCardModel::sync()
{
    const auto* project = selectedProject(m_window);
    if (!project) {
        if (!m_syncedID)
            return;
        m_syncedID.reset();
        m_background.clear();
        m_text.clear();
        m_ignoreBackgrounds = false;
        m_hasHalftone = false;
        Q_EMIT changed();
        return;
    }
    if (m_syncedID == project->id)
        return;
    // Stopped before the id changes, because a timer that fires saves under whatever id m_syncedID
    // holds at that moment.
    m_halftoneQuiet.stop();
    m_syncedID = project->id;
    m_background = QString::fromStdString(project->meta.backgroundColor);
    m_text = QString::fromStdString(project->meta.textColor);
    // A stored scale of zero or less is read as 1.0, the neutral size.
    m_halftoneScale = project->meta.halftoneScale > 0 ? project->meta.halftoneScale : 1.0;
    m_ignoreBackgrounds = project->meta.ignoreCreationBackgrounds;
    // The manifest is read from disk only when the selection changes, not on each list reset. One
    // that cannot be read means no halftone cards.
    const auto manifest = base::readFile(m_store.projectDir(project->id) + "/assets/gallery/cards.json");
    m_hasHalftone = manifest && inspector::manifestHasHalftoneCards(*manifest);
    Q_EMIT changed();
}

void PropertiesCardModel::setBackground(const QString& typed)
{
    if (typed == m_background)
        return;
    m_background = typed;
    Q_EMIT changed();
}

void PropertiesCardModel::setText(const QString& typed)
{
    if (typed == m_text)
        return;
    m_text = typed;
    Q_EMIT changed();
}

QString PropertiesCardModel::autoText() const
{
    // Worked out from the typed background, committed or not, so the suggested text colour follows
    // the typing.
    return QString::fromStdString(contrastingTextColor(trimmedTyped(m_background)));
}

QString PropertiesCardModel::colourError(const QString& typed)
{
    const auto colour = trimmedTyped(typed);
    // A blank field is no error: it stands for no colour chosen.
    return colour.empty() || isCSSColorToken(colour) ? QString() : qText(kNotAColour);
}

void PropertiesCardModel::commitBackground()
{
    if (!m_syncedID)
        return;
    (void)m_store.updateProject(*m_syncedID, [colour = trimmedTyped(m_background)](WebProject& record) { record.meta.backgroundColor = colour; });
}

void PropertiesCardModel::commitText()
{
    if (!m_syncedID)
        return;
    (void)m_store.updateProject(*m_syncedID, [colour = trimmedTyped(m_text)](WebProject& record) { record.meta.textColor = colour; });
}

void PropertiesCardModel::setIgnoreCreationBackgrounds(bool on)
{
    // Without a project the switch does not move at all, unlike the colour setters, which accept
    // text at any time.
    if (!m_syncedID || on == m_ignoreBackgrounds)
        return;
    m_ignoreBackgrounds = on;
    Q_EMIT changed();
    (void)m_store.updateProject(*m_syncedID, [on](WebProject& record) { record.meta.ignoreCreationBackgrounds = on; });
}

void PropertiesCardModel::setHalftoneScale(double scale)
{
    if (scale == m_halftoneScale)
        return;
    m_halftoneScale = scale;
    Q_EMIT changed();
    // Each change restarts the 250 ms wait, so moves at 0, 100 and 200 ms lead to one save at
    // about 450 ms. Without a project or halftone cards only the local value changes.
    if (m_syncedID && m_hasHalftone)
        m_halftoneQuiet.start();
}

void PropertiesCardModel::saveHalftoneScale()
{
    // The selection may have been cleared while the timer was running; there is then no record to
    // write to.
    if (m_syncedID)
        (void)m_store.updateProject(*m_syncedID, [scale = m_halftoneScale](WebProject& record) { record.meta.halftoneScale = scale; });
}

QString PropertiesCardModel::halftoneScaleText() const
{
    // Always two decimals, so 1.5 reads "1.50×".
    return QString::number(m_halftoneScale, 'f', 2) + QString::fromUtf8("\u00d7");
}

QColor PropertiesCardModel::swatchColor(const QString& text)
{
    auto rgb = inspector::swatchRGB(text.toStdString());
    if (!rgb)
        return QColor::fromRgbF(0.5, 0.5, 0.5, 0.4);
    // Sets the alpha byte to opaque: 0x336699 becomes 0xff336699.
    return QColor::fromRgb(static_cast<QRgb>(*rgb | 0xff000000U));
}

} // namespace kiv::webdesigner::views
