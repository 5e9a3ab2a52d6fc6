#pragma once

#include <QString>

#include <string_view>

namespace kiv::chat {

// UTF-8 text as a QString, for the values the chat models hand to QML.
inline QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace kiv::chat
