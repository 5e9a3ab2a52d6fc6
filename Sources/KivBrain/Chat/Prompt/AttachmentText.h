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

// The note a document attachment becomes in a local model's prompt: its name
// and, for text files and PDFs whose data is readable, its text.
std::string documentInlineNote(const ChatStreamRequestBody::Attachment& attachment);

} // namespace kiv::brain::chat
