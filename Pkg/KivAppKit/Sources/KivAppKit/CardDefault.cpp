/*
 * Builds default card placements and turns them into a frame for a given canvas size; the anchored
 * kinds are computed from the canvas only in resolve().
 */
#include "KivAppKit/CardDefault.h"

#include <algorithm>

namespace kiv::appkit {

CardDefault CardDefault::at(double x, double y, double width, std::optional<double> height)
{
    return { Kind::position, x, y, width, height };
}

CardDefault CardDefault::topLeft(double width, std::optional<double> height)
{
    return { Kind::topLeft, 0, 0, width, height };
}

CardDefault CardDefault::topRight(double width, std::optional<double> height)
{
    return { Kind::topRight, 0, 0, width, height };
}

CardDefault CardDefault::center(double width, std::optional<double> height)
{
    return { Kind::center, 0, 0, width, height };
}

CardFrame CardDefault::resolve(CardSize canvas) const
{
    CardSize size { width, height.value_or(0) };
    switch (kind) {
    case Kind::position:
        return { { x, y }, size };
    case Kind::topLeft:
        return { { padding, padding }, size };
    case Kind::topRight:
        // The outer max keeps the left padding on a narrow canvas: width 300 on a canvas of 1000
        // gives x 680, on 310 it gives 20 instead of -10.
        return { { std::max(canvas.width - size.width - padding, padding), padding }, size };
    case Kind::center:
        // Without a height the card's top edge is centred: a canvas height of 800 gives y 400.
        return { { std::max((canvas.width - size.width) / 2, padding), std::max((canvas.height - size.height) / 2, padding) }, size };
    }
    return { { padding, padding }, size };
}

} // namespace kiv::appkit
