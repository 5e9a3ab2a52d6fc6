#pragma once

// moc cannot read the standard library's concepts that this reaches.
#ifndef Q_MOC_RUN
#include "KivChat/Attachment.h"
#endif

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// What the workbench shows of an attachment: its symbols, texts and picture.
namespace kiv::workbench {

inline constexpr qint64 kMaxPreviewPixels = 64'000'000;
inline constexpr std::string_view kCannotPreview = "Can't preview this file.";

// The tile's placeholder symbol and the input row chip's symbol.
std::string_view thumbSymbol(chat::Attachment::Kind kind);
std::string_view chipSymbol(chat::Attachment::Kind kind);

// "report.pdf — document", the size before shrinking when it was shrunk,
// and for a video by reference a line with its path.
std::string chipTooltip(const chat::Attachment& attachment);
// "document — 48213 bytes".
std::string lightboxCaption(const chat::Attachment& attachment);
// What the lightbox's Copy puts on the clipboard: a referenced file's path,
// else the file name (never the content).
std::string copiedText(const chat::Attachment& attachment);
// Text or code held in memory that is valid UTF-8; nothing for any other.
std::optional<std::string> inlineText(const chat::Attachment& attachment);

// The picture of an image attachment, scaled down to fit `maxEdge` pixels
// when it is above 0. A null image for anything that is not a decodable
// image of at most kMaxPreviewPixels.
QImage decodedImage(const chat::Attachment& attachment, int maxEdge);

// A level meter bar: at least 2 points, at most the meter's height.
double meterBarHeight(double level, double height);

} // namespace kiv::workbench
