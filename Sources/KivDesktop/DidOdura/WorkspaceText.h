/*
 * Converts UTF-8 text to a QString by explicit length, so no terminator is needed.
 */
#pragma once

#include <QString>

#include <string_view>

namespace kiv::didodura::workspace {

inline QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kiv::didodura::workspace
