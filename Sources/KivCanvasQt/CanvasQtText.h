#pragma once

#include <QString>

#include <string_view>

namespace kiv::canvas::views {

// UTF-8 text as a QString, for the values the canvas hands to QML and the web view.
inline QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kiv::canvas::views
