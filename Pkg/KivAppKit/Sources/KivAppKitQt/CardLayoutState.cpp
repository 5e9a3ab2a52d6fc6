/*
 * Keeps one canvas's cards in maps keyed by card id plus a back-to-front list of ids, and carries
 * changes on to the views and to storage. The constructor fills these from a saved layout;
 * registerCard then supplies defaults for cards that have no position yet. Changes to position,
 * size, flags or stacking end in changed(), which moves the revision, and scheduleSave(), which
 * leads to persist(). The canvas size and the dragged card have their own signals and are not
 * saved, and the reveal moves the revision without saving.
 */
#include "KivAppKitQt/CardLayoutState.h"

#include "KivBase/KIVLog.h"

#include <algorithm>

namespace kiv::appkit {

namespace {

// Gives nothing for a missing, null or non-numeric entry, so a caller can tell an absent height
// from a height of 0.
std::optional<double> optionalNumber(const QVariantMap& map, const char* key)
{
    auto found = map.find(QString::fromLatin1(key));
    if (found == map.end() || !found->isValid() || found->isNull())
        return std::nullopt;
    bool ok = false;
    double value = found->toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

CardLayoutState::CardLayoutState(QString appID, CardPersistence persistence, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_appID(std::move(appID))
    , m_persistence(std::move(persistence))
    , m_scheduler(scheduler)
    , m_save(scheduler, kSaveDelay, [this] { persist(); }, this)
{
    applySavedLayout();
}

// Any saved layout, even one without cards, sets m_loadedFromDisk, which switches the staggered
// reveal off and makes isRevealed true for every id. The cards restored here are not registered
// yet; their defaults arrive with registerCard.
void CardLayoutState::applySavedLayout()
{
    auto saved = m_persistence.load(m_appID.toStdString());
    m_loadedFromDisk = saved.has_value();
    if (!saved)
        return;
    std::vector<std::pair<QString, CardSnapshot>> cards;
    for (const auto& [id, card] : saved->cards)
        cards.emplace_back(QString::fromStdString(id), card);
    // In memory a card's z-index is just its place in m_zOrder, so ids must be appended in
    // ascending saved order. Saved values 2, 7 and 7 become 0, 1 and 2, and the stable sort keeps
    // ties in the order they were loaded.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.second.zIndex < b.second.zIndex; });
    for (const auto& [id, card] : cards) {
        m_positions[id] = { card.x, card.y };
        m_sizes[id] = { card.width, card.height };
        m_collapsed[id] = card.collapsed;
        m_visibility[id] = card.visible;
        m_zOrder.push_back(id);
    }
}

void CardLayoutState::setCanvasSize(QSizeF size)
{
    if (size == m_canvasSize)
        return;
    m_canvasSize = size;
    Q_EMIT canvasSizeChanged();
}

void CardLayoutState::setDraggingID(const QString& id)
{
    if (id == m_draggingID)
        return;
    m_draggingID = id;
    Q_EMIT draggingIDChanged();
}

QStringList CardLayoutState::zOrder() const
{
    return QStringList(m_zOrder.begin(), m_zOrder.end());
}

// The ids come in the map's key order, not in stacking order, and an id that has no visibility
// entry is left out.
QStringList CardLayoutState::visibleCardIDs() const
{
    QStringList ids;
    for (const auto& [id, visible] : m_visibility) {
        if (visible)
            ids.append(id);
    }
    return ids;
}

QPointF CardLayoutState::position(const QString& id) const
{
    auto found = m_positions.find(id);
    return found == m_positions.end() ? QPointF(0, 0) : found->second;
}

QSizeF CardLayoutState::size(const QString& id) const
{
    auto found = m_sizes.find(id);
    return found == m_sizes.end() ? QSizeF(kUnknownCardSize.width, kUnknownCardSize.height) : found->second;
}

// An id that is not in the list gives 0, the same as the backmost card.
double CardLayoutState::zIndex(const QString& id) const
{
    auto found = std::find(m_zOrder.begin(), m_zOrder.end(), id);
    return found == m_zOrder.end() ? 0 : static_cast<double>(found - m_zOrder.begin());
}

// An unknown id counts as visible, and in isCollapsed as expanded, matching the flags registerCard
// gives a new card.
bool CardLayoutState::isVisible(const QString& id) const
{
    auto found = m_visibility.find(id);
    return found == m_visibility.end() || found->second;
}

bool CardLayoutState::isCollapsed(const QString& id) const
{
    auto found = m_collapsed.find(id);
    return found != m_collapsed.end() && found->second;
}

bool CardLayoutState::isRevealed(const QString& id) const
{
    return m_loadedFromDisk || m_revealed.contains(id);
}

// A missing x, y or width counts as 0, while a missing height is passed on as absent. A map
// without a kind reads as empty text, so it takes the warning path too.
CardDefault CardLayoutState::placementFrom(const QVariantMap& placement)
{
    auto kind = placement.value(QStringLiteral("kind")).toString();
    double width = optionalNumber(placement, "width").value_or(0);
    auto height = optionalNumber(placement, "height");
    if (kind == QLatin1String("position"))
        return CardDefault::at(optionalNumber(placement, "x").value_or(0), optionalNumber(placement, "y").value_or(0), width, height);
    if (kind == QLatin1String("topRight"))
        return CardDefault::topRight(width, height);
    if (kind == QLatin1String("center"))
        return CardDefault::center(width, height);
    if (kind != QLatin1String("topLeft"))
        base::KIVLog::warn("unknown placement kind \"" + kind.toStdString() + "\" (use position, topLeft, topRight or center); placing the card top left",
            "CardLayoutState");
    return CardDefault::topLeft(width, height);
}

void CardLayoutState::registerCard(const QString& id, const QVariantMap& placement)
{
    registerCard(id, placementFrom(placement));
}

// Registering an id again only replaces the default that resetLayout will use: the card stays
// where it is and nothing is announced or saved.
void CardLayoutState::registerCard(const QString& id, const CardDefault& placement)
{
    m_defaults.insert_or_assign(id, placement);
    if (!m_registered.insert(id).second)
        return;
    // A position from the saved layout or an earlier setPosition wins over the default, and the
    // try_emplace calls below likewise keep flags that are already stored.
    if (!m_positions.contains(id))
        place(id, placement);
    m_visibility.try_emplace(id, true);
    m_collapsed.try_emplace(id, false);
    if (std::find(m_zOrder.begin(), m_zOrder.end(), id) == m_zOrder.end())
        m_zOrder.push_back(id);
    // A card that comes after the entrance reveal began would otherwise stay
    // transparent for the life of the canvas.
    if (m_loadedFromDisk || m_staggerStarted)
        m_revealed.insert(id);
    changed();
    scheduleSave();
}

// Only 0 × 0 counts as not reported; 900 × 0 would be used as it stands.
CardSize CardLayoutState::canvasOrFallback() const
{
    if (m_canvasSize.width() == 0 && m_canvasSize.height() == 0)
        return kFallbackCanvas;
    return { m_canvasSize.width(), m_canvasSize.height() };
}

// Resolves the default once, against the canvas size known now. A later updateCanvasSize leaves
// the stored position and size as they are.
void CardLayoutState::place(const QString& id, const CardDefault& placement)
{
    auto frame = placement.resolve(canvasOrFallback());
    m_positions[id] = { frame.origin.x, frame.origin.y };
    m_sizes[id] = { frame.size.width, frame.size.height };
}

void CardLayoutState::setPosition(QPointF point, const QString& id)
{
    m_positions[id] = point;
    changed();
    scheduleSave();
}

void CardLayoutState::setSize(QSizeF size, const QString& id)
{
    m_sizes[id] = size;
    changed();
    scheduleSave();
}

void CardLayoutState::setCollapsed(bool collapsed, const QString& id)
{
    m_collapsed[id] = collapsed;
    changed();
    scheduleSave();
}

// Also adds an id that was not in the list. It neither announces nor saves, so callers must do
// both.
void CardLayoutState::moveToFront(const QString& id)
{
    std::erase(m_zOrder, id);
    m_zOrder.push_back(id);
}

// Raising the card that is already in front returns early, which avoids a needless revision and
// save.
void CardLayoutState::bringToFront(const QString& id)
{
    if (!m_zOrder.empty() && m_zOrder.back() == id)
        return;
    moveToFront(id);
    changed();
    scheduleSave();
}

void CardLayoutState::show(const QString& id)
{
    m_visibility[id] = true;
    moveToFront(id);
    changed();
    scheduleSave();
}

void CardLayoutState::hide(const QString& id)
{
    m_visibility[id] = false;
    changed();
    scheduleSave();
}

// Rebuilds from the registered cards only, so a card known just from the saved layout is dropped.
// Hidden cards come back, and the new stacking follows the sorted ids of the set, not the order of
// registration. The revealed set stays, so the entrance does not play again.
void CardLayoutState::resetLayout()
{
    m_positions.clear();
    m_sizes.clear();
    m_collapsed.clear();
    m_visibility.clear();
    m_zOrder.clear();
    for (const auto& id : m_registered) {
        auto placement = m_defaults.find(id);
        if (placement == m_defaults.end())
            continue;
        place(id, placement->second);
        m_visibility[id] = true;
        m_collapsed[id] = false;
        m_zOrder.push_back(id);
    }
    changed();
    scheduleSave();
}

// A 0 × 0 report is dropped, so the last known size stays in use.
void CardLayoutState::updateCanvasSize(QSizeF size)
{
    if (size.width() == 0 && size.height() == 0)
        return;
    setCanvasSize(size);
}

// Runs at most once per state. The stacking order is copied at the start, so raising a card
// meanwhile does not change the sequence; cards registered later are revealed at once by
// registerCard.
void CardLayoutState::startStaggeredReveal()
{
    if (m_staggerStarted || m_loadedFromDisk)
        return;
    m_staggerStarted = true;
    revealNext(m_zOrder, 0);
}

// Each call schedules one card and, when it fires, the next, until the index passes the end. Three
// cards wait 0, 80 and 160 ms in turn and so show at 0, 80 and 240 ms.
void CardLayoutState::revealNext(std::vector<QString> order, std::size_t index)
{
    if (index >= order.size())
        return;
    // The waits add up: card i shows 80 × i × (i + 1) / 2 ms after the start.
    auto wait = kRevealStep * static_cast<int>(index);
    m_revealCall = m_scheduler.schedule(wait, [this, order = std::move(order), index]() mutable {
        if (m_revealed.insert(order[index]).second)
            changed();
        revealNext(std::move(order), index + 1);
    });
}

// Only computes the resting place; storing it takes a call to setPosition. On a canvas 1000 wide,
// a card 240 wide is held to x between 0 and 760.
QPointF CardLayoutState::dropPosition(const QString& id, QPointF translation) const
{
    auto start = position(id);
    double x = start.x() + translation.x();
    double y = start.y() + translation.y();
    auto cardSize = size(id);
    if (m_canvasSize.width() > 0)
        x = std::min(std::max(x, 0.0), std::max(m_canvasSize.width() - cardSize.width(), 0.0));
    if (m_canvasSize.height() > 0) {
        // On a canvas 800 high, a card 200 high stops at 800 − 144 − 200 = 456, and one 10 high
        // counts as 28 and stops at 628. When the canvas is too low, the outer max pins the card
        // to 0.
        double lowest = m_canvasSize.height() - kDropBottomReserve - std::max(kTitleBarHeight, cardSize.height());
        y = std::min(std::max(y, 0.0), std::max(lowest, 0.0));
    }
    return { x, y };
}

void CardLayoutState::changed()
{
    ++m_revision;
    Q_EMIT layoutChanged();
}

void CardLayoutState::scheduleSave()
{
    m_save.start();
}

void CardLayoutState::persist()
{
    // Cards that have a position but were not registered in this run are saved too, so their
    // entries are not lost when the layout is written back.
    std::set<QString> ids = m_registered;
    for (const auto& [id, point] : m_positions)
        ids.insert(id);
    CardLayoutSnapshot snapshot { m_appID.toStdString(), {} };
    for (const auto& id : ids) {
        CardSnapshot card;
        auto point = m_positions.contains(id) ? m_positions.at(id) : QPointF(0, 0);
        auto extent = m_sizes.contains(id) ? m_sizes.at(id) : QSizeF(0, 0);
        card.x = point.x();
        card.y = point.y();
        card.width = extent.width();
        card.height = extent.height();
        card.collapsed = isCollapsed(id);
        card.visible = isVisible(id);
        // Saves the place in the list, which is what applySavedLayout sorts by on the next load.
        card.zIndex = static_cast<std::int64_t>(zIndex(id));
        snapshot.cards.emplace(id.toStdString(), card);
    }
    // A failed save leaves the state as it is; the next change tries again.
    (void)m_persistence.save(snapshot);
}

} // namespace kiv::appkit

#include "moc_CardLayoutState.cpp"
