#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain::chat {

// How much of a document's text is put inline into a prompt.
inline constexpr std::size_t documentTextCapCharacters = 32000;

// What a text attachment whose bytes do not decode, or are not text at all,
// is called, so the model says so instead of answering about a file it
// never read.
inline constexpr std::string_view unreadableTextNote
    = "its text could not be read: it is neither UTF-8 nor UTF-16 with a byte-order mark, or its bytes are not text (NUL bytes, an archive)";

// An attachment's bytes, decoded the one way every road decodes them; an
// error "its data is not valid Base64: …" naming where the text breaks, or
// "it carries no data".
Expected<std::string> attachmentBytes(const ChatStreamRequestBody::Attachment& attachment);

// A text or code attachment's text, read the one way both chat roads read
// it; an error naming why it cannot be: no data, data that is not Base64
// (see attachmentBytes), or bytes that are no text a file reader knows
// (unreadableTextNote).
Expected<std::string> attachedFileText(const ChatStreamRequestBody::Attachment& attachment);

// What an image attachment whose bytes are no picture a model server takes
// is called, so it is never sent on.
inline constexpr std::string_view notAPictureNote = "its bytes are not a PNG, JPEG, GIF or WebP picture";

// An image attachment as both roads send it: its Base64 as it came and the
// media type its bytes name, whatever type the caller gave.
struct AttachedPicture {
    std::string dataBase64;
    std::string mediaType;
};

// An image attachment read the one way both chat roads read it; an error
// naming why it cannot be sent: no data, data that is not Base64 (see
// attachmentBytes), or bytes that are no picture (notAPictureNote).
Expected<AttachedPicture> attachedPicture(const ChatStreamRequestBody::Attachment& attachment);

// "[Image attached: <name> — <why>]", for an image attachment that carried
// data but no picture; `why` is attachedPicture's error.
std::string unreadableImageNote(std::string_view filename, std::string_view why);

// The note an attachment is told as, in the same words on both roads, when
// neither road sends its data: a video, an audio file or a link (by its
// reference), a kind no road reads ("[Attached file (binary): …]"), or an
// image, document, text or code file that carries no data (by its reference
// when it names one, else "… — it carries no data"). Nothing when its data
// is the road's to read.
std::optional<std::string> sharedAttachmentNote(const ChatStreamRequestBody::Attachment& attachment);

// "[Attached: <name> — <why>]", for an attachment that carried data but no
// readable text; `why` is attachedFileText's error.
std::string unreadableAttachmentNote(std::string_view filename, std::string_view why);

// The text of every page that has some, in page order, separated by a blank
// line; nothing when the bytes are not a readable PDF or hold no text, and
// an error when the PDF reader cannot be loaded.
Expected<std::optional<std::string>> extractPDFText(std::string_view pdfBytes);

// What a document whose bytes are neither a PDF nor text is called, on both
// roads, so the model says so instead of answering about a file it never read.
inline constexpr std::string_view unreadableDocumentNote
    = "its text could not be read: only PDFs and plain text (UTF-8, or UTF-16 with a byte-order mark) are read, and its bytes are neither";

// Whether a document's bytes are a PDF: its own signature, whatever type the
// caller gave it.
bool isPDFDocument(std::string_view bytes);

// A document attachment that is no PDF, as both roads put it in the prompt:
// its name and its text when its bytes are text, whatever type the caller
// gave it; else its name and unreadableDocumentNote. `bytes` are its decoded data.
struct DocumentTextNote {
    std::string note;
    bool holdsText { false };
};
DocumentTextNote documentTextNote(const ChatStreamRequestBody::Attachment& attachment, std::string_view bytes);

// "[Document attached: <name> — <why>]", for a document whose text could not
// be read or whose data could not be decoded.
std::string unreadableDocumentAttachmentNote(std::string_view filename, std::string_view why);

// The note a document attachment becomes in a local model's prompt: its name
// and, for a PDF or text whose data is readable, its text; else why it
// could not be read.
std::string documentInlineNote(const ChatStreamRequestBody::Attachment& attachment);

} // namespace kiv::brain::chat
