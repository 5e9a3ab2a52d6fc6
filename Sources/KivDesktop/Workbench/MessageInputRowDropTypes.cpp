/*
 * Builds the MIME type lists for picking and dropping files, and matches a drag's formats against
 * such a list. Each list is a function-local static, built on first use and then handed out by
 * reference, so callers share one copy. The picker and drop lists end with the document types, and
 * the canvas list is derived from the drop list.
 */
#include "KivWorkbench/MessageInputRowDropTypes.h"

#include <QMimeData>
#include <QMimeDatabase>

namespace kiv::workbench {

namespace {

const QString kAnyData = QStringLiteral("application/octet-stream");

// Takes the list by value and appends to that copy. The fixed entries keep their order, and a
// document type already among them is not added again.
QStringList withDocTypes(QStringList fixed)
{
    for (const auto& type : MessageInputRowDropTypes::docTypes())
        if (!fixed.contains(type))
            fixed.push_back(type);
    return fixed;
}

} // namespace

const QStringList& MessageInputRowDropTypes::docTypes()
{
    static const QStringList types {
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/msword",
        "application/vnd.ms-excel",
        "application/vnd.ms-powerpoint",
        "application/vnd.oasis.opendocument.text",
        "application/vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.presentation",
        "application/vnd.apple.pages",
        "application/vnd.apple.numbers",
        "application/vnd.apple.keynote",
        "application/epub+zip",
        "application/x-mobipocket-ebook",
        "text/markdown",
    };
    return types;
}

const QStringList& MessageInputRowDropTypes::allowedFilePickerTypes()
{
    static const QStringList types = withDocTypes({ kAnyData, "image/*", "image/png", "image/jpeg", "image/gif", "image/webp", "image/tiff",
        "image/heic", "application/pdf", "text/rtf", "text/plain", "application/json", "application/xml", "text/csv", "application/yaml",
        "text/html", "text/x-csrc", "text/x-swift", "text/x-python", "application/javascript", "application/x-shellscript", "audio/*",
        "audio/mpeg", "audio/wav", "audio/mp4", "audio/aiff", "video/*", "video/mp4", "video/quicktime", "application/zip",
        "application/gzip", "application/x-archive" });
    return types;
}

const QStringList& MessageInputRowDropTypes::acceptedDropTypes()
{
    static const QStringList types = withDocTypes({ "text/uri-list", kAnyData, "image/*", "image/png", "image/jpeg", "image/gif",
        "image/webp", "image/tiff", "image/heic", "application/pdf", "text/rtf", "text/plain", "application/json", "application/xml",
        "text/html", "audio/*", "video/*" });
    return types;
}

const QStringList& MessageInputRowDropTypes::canvasDropTypes()
{
    static const QStringList types = [] {
        // A copy, not a reference: removing an entry must leave the shared drop list as it is.
        auto list = acceptedDropTypes();
        list.removeAll(QStringLiteral("text/plain"));
        return list;
    }();
    return types;
}

bool MessageInputRowDropTypes::offersAny(const QMimeData& mime, const QStringList& types)
{
    // Each format gets three tests, from plain text comparison to database lookup, and the first
    // match ends the search. A drag without formats matches nothing.
    QMimeDatabase database;
    for (const auto& format : mime.formats()) {
        if (types.contains(format))
            return true;
        const auto slash = format.indexOf('/');
        if (slash > 0 && types.contains(format.left(slash) + QStringLiteral("/*")))
            return true;
        // Drags can carry private format names the database does not know; those have no parent
        // types to follow.
        const auto type = database.mimeTypeForName(format);
        if (!type.isValid())
            continue;
        // Wildcard entries are no real type names, so they are left out here. Inheritance lets a
        // more specific type match its listed parent, as text/x-c++src does text/x-csrc.
        for (const auto& listed : types)
            if (!listed.endsWith(QLatin1Char('*')) && type.inherits(listed))
                return true;
    }
    return false;
}

} // namespace kiv::workbench
