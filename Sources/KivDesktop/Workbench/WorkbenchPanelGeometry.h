#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <optional>

// Where the workbench panel sits under the main window and how tall a
// transcript drawer fits, in Qt's screen coordinates (y grows downward).
namespace kiv::workbench {

inline constexpr double kSnapRadius = 80;
inline constexpr double kBottomInset = 12;
inline constexpr QSizeF kInitialPanelSize { 736, 1200 };
// Everything under the drawer: bar, input row, handles and paddings.
inline constexpr double kReservedBelowDrawer = 160;
// The content cap leaves one point less than the reserve.
inline constexpr double kContentAllowance = 159;
// Room kept free between the top of the screen and the docked panel's bottom.
inline constexpr double kScreenAllowance = 180;
inline constexpr double kMinDrawerCap = 100;
inline constexpr double kInitialDrawerCap = 600;
// Smaller changes of the cap are not announced.
inline constexpr double kRepublishThreshold = 1;
inline constexpr std::chrono::milliseconds kDragEndDelay { 180 };
inline constexpr std::chrono::milliseconds kFadeDuration { 180 };
inline constexpr std::chrono::milliseconds kSnapDuration { 180 };

// Horizontally centred on the main window, the panel's bottom edge
// `kBottomInset` above the main window's.
QPointF dockedOrigin(const QRectF& mainFrame, const QSizeF& panelSize);

struct DrawerRoom {
    // The tallest drawer the panel shows, never below `kMinDrawerCap`.
    double maxDrawerHeight;
    // The panel height that cap needs; a shorter panel grows to it.
    double requiredPanelHeight;
};

// The room for a main window of `contentHeight` whose frame is `mainFrame`,
// on a screen whose usable area is `screenArea` (none: the content alone
// limits it), inside a panel `panelHeight` tall once grown.
DrawerRoom drawerRoom(double contentHeight, const QRectF& mainFrame, std::optional<QRectF> screenArea, double panelHeight);

// Whether a panel released at `origin` docks (the snap radius itself snaps).
bool snapsToDock(const QPointF& origin, const QPointF& docked);

bool isWorthAnnouncing(double current, double proposed);

} // namespace kiv::workbench
