/*
 * Turns a stored JSON value into a window rectangle and back, and works out a top-right spot when
 * no usable one is stored. initialFrame tries savedFrame first and falls back to placedTopRight
 * with the default size; recentered shares that placement but keeps the frame's own size. Nothing
 * here holds state or asks for screens: callers pass the areas in.
 */
#include "KivDesktop/WalkieTalkie/WalkieTalkieFrame.h"

#include <algorithm>
#include <cmath>

namespace kiv::desktop::walkie_talkie_frame {

namespace {

std::optional<double> number(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    double value = found->get<double>();
    // NaN must stop here: it would pass through the clamp in rounded and reach lround.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

int rounded(double value)
{
    // The clamp comes before the conversion so the result fits an int: 1e300 becomes 1000000000.
    return static_cast<int>(std::lround(std::clamp(value, -1.0e9, 1.0e9)));
}

} // namespace

std::optional<QRect> savedFrame(const std::optional<nlohmann::json>& stored)
{
    if (!stored || !stored->is_object())
        return std::nullopt;
    auto x = number(*stored, "x");
    auto y = number(*stored, "y");
    auto w = number(*stored, "w");
    auto h = number(*stored, "h");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(rounded(*x), rounded(*y), std::clamp(rounded(*w), kMinimumWidth, kMaximumWidth),
        std::clamp(rounded(*h), kMinimumHeight, kMaximumHeight));
}

nlohmann::json dictionary(const QRect& frame)
{
    return { { "x", double(frame.x()) }, { "y", double(frame.y()) }, { "w", double(frame.width()) }, { "h", double(frame.height()) } };
}

QRect placedTopRight(const QSize& size, const std::optional<QRect>& visibleArea)
{
    if (!visibleArea)
        return QRect(QPoint(0, 0), size);
    // QRect's right() is the last pixel inside; the edge lies one beyond.
    const int right = visibleArea->x() + visibleArea->width();
    // For an area 1920 wide at the origin and a 320 wide window, x is 1920 - 320 - 24 = 1576 and y
    // is 24.
    return QRect(QPoint(right - size.width() - kInset, visibleArea->y() + kInset), size);
}

QRect initialFrame(const std::optional<nlohmann::json>& stored, const std::optional<QRect>& mainVisibleArea)
{
    if (auto saved = savedFrame(stored))
        return *saved;
    return placedTopRight(QSize(kDefaultWidth, kDefaultHeight), mainVisibleArea);
}

std::optional<QRect> recentered(const QRect& frame, const std::vector<QRect>& visibleAreas, const std::optional<QRect>& mainVisibleArea)
{
    if (!mainVisibleArea)
        return std::nullopt;
    const QPoint centre = frame.center();
    // One area holding the centre is enough, so a frame hanging partly off a screen stays.
    if (std::any_of(visibleAreas.begin(), visibleAreas.end(), [&](const QRect& area) { return area.contains(centre); }))
        return std::nullopt;
    return placedTopRight(frame.size(), mainVisibleArea);
}

} // namespace kiv::desktop::walkie_talkie_frame
