#pragma once

#include "KivBase/NlohmannJson.h"

#include <QRect>

#include <optional>
#include <vector>

namespace kiv::desktop {

// Where the walkie-talkie window sits and how big it may be, in Qt's
// top-left screen coordinates: the saved frame's reading and writing, the
// default spot at the top right of the main screen and the move back onto
// it. Plain rules over rectangles, so the window only applies them.
namespace walkie_talkie_frame {

inline constexpr int kMinimumWidth = 280;
inline constexpr int kMinimumHeight = 360;
inline constexpr int kMaximumWidth = 480;
inline constexpr int kMaximumHeight = 640;
inline constexpr int kDefaultWidth = 320;
inline constexpr int kDefaultHeight = 420;
inline constexpr int kInset = 24;

// The stored dictionary "x", "y", "w", "h"; nothing when it is not an
// object, a member is missing or a value is not a number. The size is
// clamped to the limits, the origin is taken as it stands.
std::optional<QRect> savedFrame(const std::optional<nlohmann::json>& stored);
nlohmann::json dictionary(const QRect& frame);

// `size` with its top-right corner `kInset` inside the top-right corner of
// `visibleArea`; at the origin without a screen.
QRect placedTopRight(const QSize& size, const std::optional<QRect>& visibleArea);
QRect initialFrame(const std::optional<nlohmann::json>& stored, const std::optional<QRect>& mainVisibleArea);

// The frame moved to the main screen's top right when its centre lies on
// none of `visibleAreas`; nothing when it may stay.
std::optional<QRect> recentered(const QRect& frame, const std::vector<QRect>& visibleAreas, const std::optional<QRect>& mainVisibleArea);

} // namespace walkie_talkie_frame
} // namespace kiv::desktop
