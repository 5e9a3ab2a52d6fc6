#pragma once

#include "KivText/Text.h"

#include <QString>

#include <string>
#include <string_view>

namespace kiv::webdesigner::views {

inline QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the user typed, without the white space at its ends.
inline std::string trimmedTyped(const QString& typed)
{
    return text::trimmedWhitespace(typed.toStdString());
}

} // namespace kiv::webdesigner::views
