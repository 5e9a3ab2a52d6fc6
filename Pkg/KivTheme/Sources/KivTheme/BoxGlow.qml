import QtQuick

// A soft glow, as a shadow, around the rounded rectangle this item fills,
// of `glowRadius`: the rectangle blurred with a deviation of 1.25 radii and
// drawn in by 0.28 radii, so it fades out about three radii past the
// edges. `cornerRadius` is the glow's own, the rectangle's corner plus the
// glow's radius.
BoxShadow {
    property real glowRadius: 0
    property real cornerRadius: glowRadius

    deviation: 1.25 * glowRadius
    inset: 0.28 * glowRadius
    radius: Math.max(0, cornerRadius - glowRadius)
    color: "white"
}
