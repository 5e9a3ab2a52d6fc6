#pragma once

#include <optional>

namespace kiv::appkit {

// Lengths on a card canvas are layout points.
struct CardPoint {
    double x { 0 };
    double y { 0 };
    bool operator==(const CardPoint&) const = default;
};

struct CardSize {
    double width { 0 };
    double height { 0 };
    bool operator==(const CardSize&) const = default;
};

struct CardFrame {
    CardPoint origin;
    CardSize size;
    bool operator==(const CardFrame&) const = default;
};

// Where a card goes when it is first registered on a canvas, and after a
// reset. A card without a height takes its content's height.
struct CardDefault {
    enum class Kind {
        position,
        topLeft,
        topRight,
        center,
    };

    static constexpr double padding = 20;

    Kind kind { Kind::topLeft };
    // Only `position` uses x and y.
    double x { 0 };
    double y { 0 };
    double width { 0 };
    std::optional<double> height;

    static CardDefault at(double x, double y, double width, std::optional<double> height = std::nullopt);
    static CardDefault topLeft(double width, std::optional<double> height = std::nullopt);
    static CardDefault topRight(double width, std::optional<double> height = std::nullopt);
    static CardDefault center(double width, std::optional<double> height = std::nullopt);

    bool intrinsicHeight() const { return !height.has_value(); }

    // The card's origin and size on a canvas of `canvas`; a card without a
    // height gets a height of 0.
    CardFrame resolve(CardSize canvas) const;

    bool operator==(const CardDefault&) const = default;
};

} // namespace kiv::appkit
