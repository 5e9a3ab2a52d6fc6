#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <cmath>

namespace kiv::desktop::test {

// Whether a Text (or a kit type over one) lays its text out as the
// characters it holds. Read as markup, its tags draw nothing and the line
// comes out far narrower than the characters would be.
inline bool drawsLiterally(const QQuickItem* text, const QString& literal)
{
    if (!text || text->property("text").toString() != literal)
        return false;
    const auto advance = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(literal);
    return std::abs(text->implicitWidth() - advance) <= std::max(2.0, advance * 0.02);
}

} // namespace kiv::desktop::test
