#pragma once

#include "KivOnboarding/StraightUpContent.h"

#include <QString>
#include <QVariantMap>

namespace kiv::desktop {

// The privacy page's content as its view shows it: title, subhead, intro
// (its first paragraph and the rest), sections and note. A lead and the
// text after it are one styled paragraph (`leadParagraph`) made from
// escaped text, so no part of the content is read as markup; a link's
// `opens` is false for an address the opener refuses, which is then shown
// as plain text.
QVariantMap straightUpContentMap(const onboarding::StraightUpContent& content);

// The content of the compiled-in disclosure file, read anew; the built-in
// text when it is missing, over the size cap or does not parse.
onboarding::StraightUpContent loadStraightUpContent(const QString& resource = QStringLiteral(":/Kiv/Desktop/straight-up.md"));

} // namespace kiv::desktop
