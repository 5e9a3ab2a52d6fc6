#include "KivBrain/Chat/Prompt/AttachmentText.h"

#include "KivBase/Base64.h"
#include "KivText/Text.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <vector>

namespace kiv::brain::chat {

namespace {

constexpr std::string_view pageSeparator = "\n\n";
constexpr std::string_view truncationMarker = "\n\n…[truncated]…";

bool isPDFLike(std::string_view lowerMime, std::string_view lowerFilename)
{
    return lowerMime.find("pdf") != std::string_view::npos || lowerFilename.ends_with(".pdf");
}

bool isTextLike(std::string_view lowerMime)
{
    return lowerMime.starts_with("text/") || lowerMime.find("json") != std::string_view::npos
        || lowerMime.find("markdown") != std::string_view::npos;
}

std::string cappedDocumentText(std::string text)
{
    // Each character takes at least one byte, so short texts need no count.
    if (text.size() <= documentTextCapCharacters || text::characterCount(text) <= documentTextCapCharacters)
        return text;
    return text::characterPrefix(text, documentTextCapCharacters) + std::string(truncationMarker);
}

// Poppler ends every line with a line feed and every page with a form feed,
// so a page without text reads as a lone form feed; neither belongs to the
// page's own text.
std::string pageText(const poppler::page& page)
{
    const poppler::byte_array utf8 = page.text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    while (!text.empty() && text.back() == '\f')
        text.pop_back();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

std::optional<std::string> extractPDFText(std::string_view pdfBytes)
{
    if (pdfBytes.empty() || pdfBytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    // Poppler reads the bytes in place; they outlive the document here.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(pdfBytes.data(), static_cast<int>(pdfBytes.size())));
    if (!document || document->is_locked())
        return std::nullopt;
    std::string text;
    for (int index = 0; index < document->pages(); ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        std::string pageContent = pageText(*page);
        if (pageContent.empty())
            continue;
        if (!text.empty())
            text += pageSeparator;
        text += pageContent;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string documentInlineNote(const ChatStreamRequestBody::Attachment& attachment)
{
    const std::string mime = text::lowercased(attachment.mimeType);
    const std::string filename = text::lowercased(attachment.filename);
    const std::string bareNote = "[Document attached: " + attachment.filename + "]";
    if (!attachment.dataBase64)
        return bareNote;
    Expected<std::string> data = base::base64Decode(*attachment.dataBase64);
    if (!data)
        return bareNote;
    if (isTextLike(mime) && text::isValidUtf8(*data))
        return bareNote + "\n" + cappedDocumentText(std::move(*data));
    if (!isPDFLike(mime, filename))
        return bareNote;
    std::optional<std::string> text = extractPDFText(*data);
    if (!text)
        return "[Document attached: " + attachment.filename + " — PDF text extraction failed]";
    return "[Document attached: " + attachment.filename + " — extracted text below]\n" + cappedDocumentText(std::move(*text));
}

} // namespace kiv::brain::chat
