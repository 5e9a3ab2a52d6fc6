#pragma once

#include <QStringList>

class QMimeData;

namespace kiv::workbench {

// The content types the input row, the transcript drop target and the
// canvas zone accept, as MIME types: a fixed list each, then the office and
// e-book document types, without repeats. The generic content, item and
// data types stand for any binary content.
class MessageInputRowDropTypes {
public:
    static const QStringList& docTypes();
    static const QStringList& allowedFilePickerTypes();
    static const QStringList& acceptedDropTypes();
    static const QStringList& canvasDropTypes();

    // True when one of the drag's formats is one of `types` or a kind of one.
    static bool offersAny(const QMimeData& mime, const QStringList& types);
};

} // namespace kiv::workbench
