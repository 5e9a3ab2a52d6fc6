/*
 * Turns the drawer's gestures into heights on the creations model, and holds the hover and tagging
 * state that the view binds to. A drag runs through gripChanged() any number of times and then
 * gripEnded(), which either keeps the new height or treats the gesture as a click and toggles. The
 * heights themselves live in the model; without one the grip does nothing.
 */
#include "KivDesktop/Creations/CreationsDrawerState.h"

#include "KivDesktop/Creations/CreationsModel.h"

#include <algorithm>
#include <cmath>

namespace kiv::desktop {

QObject* CreationsDrawerState::model() const
{
    return m_model;
}

void CreationsDrawerState::setModel(QObject* model)
{
    // The cast gives null for an object of another class, so setting such an object detaches the
    // current model.
    auto* given = qobject_cast<CreationsModel*>(model);
    if (given == m_model)
        return;
    m_model = given;
    Q_EMIT modelChanged();
}

void CreationsDrawerState::gripChanged(double translation)
{
    if (!m_model)
        return;
    // `translation` counts from the start of the gesture, so the height is taken once, at the
    // first move. From 110, moves of 10 and then 30 give 120 and 140; adding to the current height
    // would give 150.
    if (!m_dragStartHeight)
        m_dragStartHeight = m_model->drawerHeight();
    m_model->setDrawerHeight(std::clamp(*m_dragStartHeight + translation, 0.0, kMaxDrawerHeight));
}

bool CreationsDrawerState::gripEnded(double translation)
{
    // Cleared even without a model, or the next drag would start from this one's height.
    m_dragStartHeight.reset();
    if (!m_model)
        return false;
    if (std::abs(translation) > kClickTravel) {
        // A drag that ends fully closed leaves the remembered height alone, so the next toggle can
        // still reopen to it.
        if (m_model->drawerHeight() > 0)
            m_model->setLastOpenHeight(m_model->drawerHeight());
        return false;
    }
    toggle();
    return true;
}

void CreationsDrawerState::toggle()
{
    if (!m_model)
        return;
    if (m_model->isDrawerOpen()) {
        // Remember the height before it is set to 0, or there is nothing to reopen to.
        m_model->setLastOpenHeight(m_model->drawerHeight());
        m_model->setDrawerHeight(0);
        return;
    }
    const auto remembered = m_model->lastOpenHeight();
    // With nothing remembered (0) it opens to 110; a remembered 400 is cut to 260.
    m_model->setDrawerHeight(std::min(kMaxDrawerHeight, remembered > 0 ? remembered : kDefaultOpenHeight));
}

void CreationsDrawerState::hoverChanged(const QString& id, const QString& title, bool hovering)
{
    if (hovering) {
        m_hoveredID = id;
        m_hoveredTitle = title;
        return Q_EMIT hoveredChanged();
    }
    if (m_hoveredID != id)
        return;
    m_hoveredID.clear();
    m_hoveredTitle.clear();
    Q_EMIT hoveredChanged();
}

void CreationsDrawerState::beginTagging(const QString& id, const QString& title)
{
    m_taggingID = id;
    m_taggingTitle = title;
    Q_EMIT taggingChanged();
}

QStringList CreationsDrawerState::tagsOf(const QString& input)
{
    QStringList tags;
    // "a, ,b," gives "a" and "b": the split drops the empty end, the trim below the blank middle.
    for (const auto& piece : input.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            tags.push_back(trimmed);
    }
    return tags;
}

void CreationsDrawerState::commitTags(const QString& input)
{
    // The id must be used before cancelTagging() clears it.
    if (m_model && !m_taggingID.isEmpty())
        m_model->addTags(m_taggingID, tagsOf(input));
    cancelTagging();
}

void CreationsDrawerState::cancelTagging()
{
    m_taggingID.clear();
    m_taggingTitle.clear();
    Q_EMIT taggingChanged();
}

} // namespace kiv::desktop
