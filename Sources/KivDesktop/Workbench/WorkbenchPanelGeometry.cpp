/*
 * Plain arithmetic without state: places the panel against the main window's frame, derives the
 * drawer's cap from content, screen and panel, and judges whether a drop or a new cap matters.
 */
#include "KivWorkbench/WorkbenchPanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace kiv::workbench {

QPointF dockedOrigin(const QRectF& mainFrame, const QSizeF& panelSize)
{
    return { mainFrame.center().x() - 0.5 * panelSize.width(), mainFrame.bottom() - kBottomInset - panelSize.height() };
}

DrawerRoom drawerRoom(double contentHeight, const QRectF& mainFrame, std::optional<QRectF> screenArea, double panelHeight)
{
    const double contentCap = std::max(contentHeight - kContentAllowance, kMinDrawerCap);
    const double dockedBottom = mainFrame.bottom() - kBottomInset;
    // Measured from the docked bottom, so a panel dragged elsewhere keeps the same cap. Without a
    // screen area this term equals contentCap and drops out of the minimum.
    const double screenCap = screenArea ? std::max(dockedBottom - screenArea->top() - kScreenAllowance, kMinDrawerCap) : contentCap;
    // A content height of 800 gives a contentCap of 641 and a required height of 801.
    const double required = std::ceil(contentCap + kReservedBelowDrawer);
    const double available = std::max(panelHeight, required) - kReservedBelowDrawer;
    return { std::max(std::min({ screenCap, contentCap, available }), kMinDrawerCap), required };
}

bool snapsToDock(const QPointF& origin, const QPointF& docked)
{
    return std::hypot(origin.x() - docked.x(), origin.y() - docked.y()) <= kSnapRadius;
}

bool isWorthAnnouncing(double current, double proposed)
{
    return std::abs(proposed - current) > kRepublishThreshold;
}

} // namespace kiv::workbench
