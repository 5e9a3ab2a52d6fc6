#pragma once

// How far a picture the desktop drew is from its committed golden: the
// golden tests judge by it and name it when a picture does not match.

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kiv::desktop::test {

struct PictureDifference {
    bool sameSize = false;
    int largest = 0;    // the largest step of any channel of any pixel
    int pixelsOver = 0; // pixels with a channel more than the allowance apart
    int pixels = 0;
    QRect where;        // the pixels over the allowance lie within it

    std::string describe() const
    {
        if (!sameSize)
            return "the picture is not the golden's size";
        return std::to_string(pixelsOver) + " of " + std::to_string(pixels) + " pixels differ beyond the allowance, within (" + std::to_string(where.x())
            + "," + std::to_string(where.y()) + ") " + std::to_string(where.width()) + "x" + std::to_string(where.height()) + "; the largest step is "
            + std::to_string(largest);
    }
};

inline PictureDifference pictureDifference(const QImage& drawn, const QImage& golden, int allowance)
{
    PictureDifference difference;
    if (drawn.isNull() || drawn.size() != golden.size())
        return difference;
    const auto a = drawn.convertToFormat(QImage::Format_ARGB32);
    const auto b = golden.convertToFormat(QImage::Format_ARGB32);
    difference.sameSize = true;
    difference.pixels = a.width() * a.height();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int step = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                std::abs(qAlpha(p) - qAlpha(q)) });
            difference.largest = std::max(difference.largest, step);
            if (step > allowance) {
                ++difference.pixelsOver;
                difference.where |= QRect(x, y, 1, 1);
            }
        }
    return difference;
}

} // namespace kiv::desktop::test
