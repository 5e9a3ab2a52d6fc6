#pragma once

#include <QString>

#include <string_view>

namespace kiv::desktop::mods {

// UTF-8 text as the views show it.
inline QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kiv::desktop::mods
