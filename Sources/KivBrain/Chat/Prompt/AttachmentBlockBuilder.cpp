#include "KivBrain/Chat/Prompt/AttachmentBlockBuilder.h"

#include "KivBrain/Chat/Prompt/AttachmentText.h"
#include "KivText/Text.h"

#include <array>
#include <fmt/ranges.h>
#include <optional>
#include <utility>
#include <variant>

namespace kiv::brain::chat::attachmentblockbuilder {

namespace {

using Attachment = ChatStreamRequestBody::Attachment;

constexpr std::string_view pdfMediaType = "application/pdf";
constexpr std::string_view inlineTextSeparator = "\n\n";
constexpr std::string_view noteListSeparator = "\n";
constexpr std::string_view sectionSeparator = "\n\n";
constexpr std::string_view codeFence = "```";

struct LanguageByExtension {
    std::string_view extension;
    std::string_view language;
};

constexpr std::array<LanguageByExtension, 22> languages { {
    { "swift", "swift" },
    { "py", "python" },
    { "js", "javascript" },
    { "ts", "typescript" },
    { "go", "go" },
    { "rs", "rust" },
    { "rb", "ruby" },
    { "java", "java" },
    { "c", "c" },
    { "h", "c" },
    { "cpp", "cpp" },
    { "cc", "cpp" },
    { "hpp", "cpp" },
    { "sh", "bash" },
    { "json", "json" },
    { "yaml", "yaml" },
    { "yml", "yaml" },
    { "html", "html" },
    { "htm", "html" },
    { "xml", "xml" },
    { "css", "css" },
    { "md", "markdown" },
} };

struct Gathered {
    std::vector<AnthropicContentBlock> media;
    std::vector<std::string> inlineTexts;
    std::vector<std::string> notes;
};

std::string_view pathExtension(std::string_view filename)
{
    if (auto slash = filename.find_last_of('/'); slash != std::string_view::npos)
        filename.remove_prefix(slash + 1);
    auto dot = filename.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return filename.substr(dot + 1);
}

std::string bracketed(std::string_view prefix, std::string_view body)
{
    return std::string(prefix) + std::string(body) + "]";
}

std::string inlineFile(const Attachment& attachment, std::string_view language, const std::string& content)
{
    return bracketed("[Attached: ", attachment.filename) + "\n" + std::string(codeFence) + std::string(language) + "\n" + content + "\n"
        + std::string(codeFence);
}

void gather(const Attachment& attachment, Gathered& gathered)
{
    if (std::optional<std::string> note = sharedAttachmentNote(attachment)) {
        gathered.notes.push_back(std::move(*note));
        return;
    }
    const std::string& kind = attachment.kind;
    if (kind == "image") {
        // The media type is read from the bytes: the API refuses a whole
        // turn whose image does not match the type it is given.
        if (Expected<AttachedPicture> picture = attachedPicture(attachment))
            gathered.media.push_back({ AnthropicContentBlock::Image { std::move(picture->mediaType), std::move(picture->dataBase64) } });
        else
            gathered.notes.push_back(unreadableImageNote(attachment.filename, picture.error().message));
        return;
    }
    if (kind == "document") {
        // The API takes a PDF alone as a document, and refuses the whole turn
        // for any other bytes sent as one: a document goes as a PDF only when
        // its bytes are one, whatever type the caller gave, and anything else
        // is read as the local road reads it. Data that is not Base64 is
        // named to the model, as on the local road, and never sent on.
        Expected<std::string> bytes = attachmentBytes(attachment);
        if (!bytes)
            gathered.notes.push_back(unreadableDocumentAttachmentNote(attachment.filename, bytes.error().message));
        else if (isPDFDocument(*bytes))
            gathered.media.push_back({ AnthropicContentBlock::Document { std::string(pdfMediaType), *attachment.dataBase64, attachment.filename } });
        else if (DocumentTextNote read = documentTextNote(attachment, *bytes); read.holdsText)
            gathered.inlineTexts.push_back(std::move(read.note));
        else
            gathered.notes.push_back(std::move(read.note));
        return;
    }
    // Anything that is not text is named as unreadable rather than sent empty.
    if (auto content = attachedFileText(attachment))
        gathered.inlineTexts.push_back(inlineFile(attachment, kind == "code" ? guessLang(attachment.filename) : "", *content));
    else
        gathered.notes.push_back(unreadableAttachmentNote(attachment.filename, content.error().message));
}

void appendSection(std::string& text, const std::vector<std::string>& parts, std::string_view separator)
{
    if (parts.empty())
        return;
    if (!text.empty())
        text += sectionSeparator;
    text += fmt::format("{}", fmt::join(parts, separator));
}

std::vector<AnthropicContentBlock> convertedBlocks(const std::vector<WireContentBlock>& blocks)
{
    std::vector<AnthropicContentBlock> converted;
    for (const auto& block : blocks) {
        if (auto anthropicBlock = block.toAnthropicBlock())
            converted.push_back(std::move(*anthropicBlock));
    }
    return converted;
}

} // namespace

std::vector<AnthropicContentBlock> build(const ChatStreamRequestBody::Message& message)
{
    if (const auto* blocks = std::get_if<std::vector<WireContentBlock>>(&message.content.value))
        return convertedBlocks(*blocks);

    Gathered gathered;
    if (message.attachments) {
        for (const auto& attachment : *message.attachments)
            gather(attachment, gathered);
    }
    std::string text = std::get<std::string>(message.content.value);
    appendSection(text, gathered.inlineTexts, inlineTextSeparator);
    appendSection(text, gathered.notes, noteListSeparator);

    std::vector<AnthropicContentBlock> result = std::move(gathered.media);
    result.push_back({ AnthropicContentBlock::Text { std::move(text) } });
    return result;
}

std::string guessLang(std::string_view filename)
{
    const std::string extension = text::asciiLowercased(pathExtension(filename));
    for (const auto& entry : languages) {
        if (entry.extension == extension)
            return std::string(entry.language);
    }
    return {};
}

} // namespace kiv::brain::chat::attachmentblockbuilder
