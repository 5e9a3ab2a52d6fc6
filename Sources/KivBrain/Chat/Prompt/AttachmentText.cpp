/*
 * Turns chat attachments into bytes, pictures or bracketed notes that a model can read. A document
 * takes the longest path, in documentInlineNote: sharedAttachmentNote first claims whatever has no
 * data to read, attachmentBytes decodes the Base64, and the PDF signature then picks
 * extractPDFText or documentTextNote. Readers report failure as an Expected error, whose message
 * is pasted into the note, so these messages are worded as ends of a sentence the model will see.
 */
#include "KivBrain/Chat/Prompt/AttachmentText.h"

#include "KivBase/Base64.h"
#include "KivBase/PictureSignature.h"
#include "KivBrain/Chat/Prompt/PDFPageReader.h"
#include "KivText/Encoding.h"
#include "KivText/Text.h"

namespace kiv::brain::chat {

namespace {

constexpr std::string_view pageSeparator = "\n\n";
constexpr std::string_view truncationMarker = "\n\n…[truncated]…";

constexpr std::string_view pdfSignature = "%PDF-";
constexpr std::string_view unreadablePDFNote = "its text could not be read: the PDF holds no text a reader can take out (a scan, or a damaged or locked file)";

// The cap counts characters, not bytes: 20000 two-byte letters take 40000 bytes, so they miss the
// first test, pass the second and come back whole.
std::string cappedDocumentText(std::string text)
{
    // Each character takes at least one byte, so short texts need no count.
    if (text.size() <= documentTextCapCharacters || text::characterCount(text) <= documentTextCapCharacters)
        return text;
    // The marker comes on top of the cap: 40000 characters become the first 32000 plus the marker.
    return text::characterPrefix(text, documentTextCapCharacters) + std::string(truncationMarker);
}

// Poppler ends every line with a line feed and every page with a form feed,
// so a page without text reads as a lone form feed; neither belongs to the
// page's own text.
std::string trimmedPageText(std::string text)
{
    // Form feeds must go first, since they stand last: with "Total\n\f" a line-feed loop run
    // before this one would stop at once and leave "Total\n".
    while (!text.empty() && text.back() == '\f')
        text.pop_back();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

Expected<std::optional<std::string>> extractPDFText(std::string_view pdfBytes)
{
    // An error here means the reader itself failed, while an empty optional means this PDF gave no
    // text; documentInlineNote words the two differently.
    std::optional<pdftext::PDFPages> pages = KIV_TRY(readPDFPages(pdfBytes));
    if (!pages || pages->locked)
        return std::nullopt;
    std::string text;
    for (std::string& page : pages->pages) {
        std::string pageContent = trimmedPageText(std::move(page));
        if (pageContent.empty())
            continue;
        // Blank pages are skipped before this point, so they add no separator: pages "A", "" and
        // "B" give "A\n\nB".
        if (!text.empty())
            text += pageSeparator;
        text += pageContent;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

Expected<std::string> attachmentBytes(const ChatStreamRequestBody::Attachment& attachment)
{
    // Only absent data counts as no data; a present but empty string goes on to the decoder.
    if (!attachment.dataBase64)
        return fail("it carries no data");
    Expected<std::string> bytes = base::base64Decode(*attachment.dataBase64);
    if (!bytes)
        return fail("its data is not valid Base64: " + bytes.error().message);
    return bytes;
}

Expected<std::string> attachedFileText(const ChatStreamRequestBody::Attachment& attachment)
{
    std::string bytes = KIV_TRY(attachmentBytes(attachment));
    if (std::optional<std::string> text = text::decodedFileText(bytes))
        return std::move(*text);
    return fail(std::string(unreadableTextNote));
}

Expected<AttachedPicture> attachedPicture(const ChatStreamRequestBody::Attachment& attachment)
{
    const std::string bytes = KIV_TRY(attachmentBytes(attachment));
    std::optional<std::string_view> mediaType = base::pictureMediaType(bytes);
    if (!mediaType)
        return fail(std::string(notAPictureNote));
    // The bytes were decoded only to find their type; the Base64 is passed on as it came. The
    // dereference holds because attachmentBytes has already failed when there is no data.
    return AttachedPicture { *attachment.dataBase64, std::string(*mediaType) };
}

std::string unreadableImageNote(std::string_view filename, std::string_view why)
{
    return "[Image attached: " + std::string(filename) + " \u2014 " + std::string(why) + "]";
}

namespace {

constexpr std::string_view noteSeparator = " \u2014 ";
constexpr std::string_view noDataNote = "it carries no data";

// The opening bracket comes from the prefix, the closing one from here: "[Image reference: ", "u"
// and "a.png" give "[Image reference: u — a.png]".
std::string bracketed(std::string_view prefix, std::string_view first, std::string_view second)
{
    return std::string(prefix) + std::string(first) + std::string(noteSeparator) + std::string(second) + "]";
}

// An image, document, text or code file sent without its bytes.
std::string withoutDataNote(const ChatStreamRequestBody::Attachment& attachment)
{
    const std::string& kind = attachment.kind;
    const auto& url = attachment.referenceURL;
    if (kind == "image")
        return url ? bracketed("[Image reference: ", *url, attachment.filename) : unreadableImageNote(attachment.filename, noDataNote);
    if (kind == "document")
        return url ? bracketed("[Document reference: ", *url, attachment.filename) : bracketed("[Document attached: ", attachment.filename, noDataNote);
    // Unlike the image and document notes, this one puts the filename first even when there is a
    // reference.
    return bracketed("[Attached: ", attachment.filename, url ? std::string_view(*url) : noDataNote);
}

} // namespace

std::optional<std::string> sharedAttachmentNote(const ChatStreamRequestBody::Attachment& attachment)
{
    const std::string& kind = attachment.kind;
    const auto& url = attachment.referenceURL;
    if (kind == "image" || kind == "document" || kind == "text" || kind == "code") {
        // An empty result tells the caller to read the data itself. For the kinds further down,
        // data is not looked at, so they get a note even when they carry some.
        if (attachment.dataBase64)
            return std::nullopt;
        return withoutDataNote(attachment);
    }
    if (kind == "video")
        return "[Video reference: " + url.value_or("(missing url)") + std::string(noteSeparator) + attachment.filename
            + ". Treat as a pointer; never claim to have watched it. Use a video-analysis tool if available, otherwise ask the user.]";
    if (kind == "audio")
        return url ? bracketed("[Audio reference: ", *url, attachment.filename)
                   : bracketed("[Audio attached: ", attachment.filename, "transcription tool required to read it");
    if (kind == "link")
        return "[Link: " + url.value_or(attachment.filename) + "]";
    // Without a reference the filename fills both places: "[Attached file (binary): a.zip —
    // a.zip]".
    return bracketed("[Attached file (binary): ", attachment.filename, url.value_or(attachment.filename));
}

std::string unreadableAttachmentNote(std::string_view filename, std::string_view why)
{
    return "[Attached: " + std::string(filename) + " \u2014 " + std::string(why) + "]";
}

bool isPDFDocument(std::string_view bytes)
{
    // The signature has to start at the very first byte; with anything before it, even a line
    // feed, the document is handled as non-PDF.
    return bytes.starts_with(pdfSignature);
}

std::string unreadableDocumentAttachmentNote(std::string_view filename, std::string_view why)
{
    return "[Document attached: " + std::string(filename) + " \u2014 " + std::string(why) + "]";
}

DocumentTextNote documentTextNote(const ChatStreamRequestBody::Attachment& attachment, std::string_view bytes)
{
    // holdsText spares callers from parsing the note: build() places a true one among the inline
    // texts and a false one among the notes.
    if (std::optional<std::string> text = text::decodedFileText(bytes))
        return { "[Document attached: " + attachment.filename + "]\n" + cappedDocumentText(std::move(*text)), true };
    return { unreadableDocumentAttachmentNote(attachment.filename, unreadableDocumentNote), false };
}

std::string documentInlineNote(const ChatStreamRequestBody::Attachment& attachment)
{
    // This must come first: it settles attachments without data and kinds that are not documents,
    // so the steps below only meet data meant to be read.
    if (std::optional<std::string> note = sharedAttachmentNote(attachment))
        return *note;
    Expected<std::string> data = attachmentBytes(attachment);
    if (!data)
        return unreadableDocumentAttachmentNote(attachment.filename, data.error().message);
    if (!isPDFDocument(*data))
        return documentTextNote(attachment, *data).note;
    Expected<std::optional<std::string>> text = extractPDFText(*data);
    if (!text)
        return unreadableDocumentAttachmentNote(attachment.filename, text.error().message);
    // Two layers are tested in turn: the Expected above for a reader that failed, the optional
    // here for a PDF that is locked, cannot be opened or has only blank pages.
    if (!*text)
        return unreadableDocumentAttachmentNote(attachment.filename, unreadablePDFNote);
    return "[Document attached: " + attachment.filename + " \u2014 extracted text below]\n" + cappedDocumentText(std::move(**text));
}

} // namespace kiv::brain::chat
