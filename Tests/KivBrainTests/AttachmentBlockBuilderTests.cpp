/*
 * Checks how attachmentblockbuilder::build turns one chat message and its attachments into the
 * content blocks sent to the provider, and how guessLang maps a file name to a language tag.
 * Images and documents with bytes become blocks of their own; other attachments end up as fenced
 * text or one-line notes inside the text block that comes last. The helpers build messages and
 * attachments in memory, and results are compared as wire JSON or as the exact text of that last
 * block, so wording, order and blank lines all count.
 */
#include "KivBrain/Chat/Prompt/AttachmentBlockBuilder.h"

#include "KivBase/Base64.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

using namespace kiv::brain;
using namespace kiv::brain::chat;
using Attachment = ChatStreamRequestBody::Attachment;

namespace {

// Blocks as the provider receives them, so a test reads like the wire.
nlohmann::json wire(const std::vector<AnthropicContentBlock>& blocks)
{
    // Dumping and parsing again compares JSON values, so the encoder's key order does not matter
    // while the order of the blocks still does.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& block : blocks)
        list.push_back(nlohmann::json::parse(encodeJson(block).value().dump()));
    return list;
}

ChatStreamRequestBody::Message messageWithAttachments(std::string text, std::vector<Attachment> attachments)
{
    return { "user", { std::move(text) }, std::move(attachments) };
}

// Content is encoded here, so callers pass raw bytes. Bytes with NULs among them must come as a
// std::string with an explicit length, because a plain literal would end at the first NUL.
Attachment inlined(std::string kind, std::string filename, std::string content)
{
    return { .filename = std::move(filename), .kind = std::move(kind), .mimeType = "text/plain",
        .dataBase64 = kiv::base::base64Encode(content) };
}

// Sets no data and no MIME type, so build has only the kind, the name and perhaps a URL to go on.
Attachment referenced(std::string kind, std::string filename, std::optional<std::string> url)
{
    return { .filename = std::move(filename), .kind = std::move(kind), .referenceURL = std::move(url) };
}

// The list must not be empty and must end in a text block: back() on an empty vector is undefined,
// and std::get throws if the last block holds another type.
std::string textOf(const std::vector<AnthropicContentBlock>& blocks)
{
    return std::get<AnthropicContentBlock::Text>(blocks.back().value).text;
}

} // namespace

// Blocks keep the order of the attachments and the text closes the list. lost.png has neither
// bytes nor a URL, so it yields no block, and its note follows the text after a blank line.
TEST(AttachmentBlockBuilderTests, ImagesAndDocumentsBecomeBlocksBeforeTheText)
{
    auto blocks = attachmentblockbuilder::build(messageWithAttachments("Hi",
        {
            { .filename = "cat.png", .kind = "image", .mimeType = "image/png", .dataBase64 = "iVBORw0KGgo=" },
            { .filename = "report.pdf", .kind = "document", .mimeType = "application/pdf", .dataBase64 = "JVBERi0x" },
            { .filename = "lost.png", .kind = "image", .mimeType = "image/png" },
        }));
    EXPECT_EQ(wire(blocks), nlohmann::json::parse(R"([
        {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}},
        {"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"JVBERi0x"},"title":"report.pdf"},
        {"type":"text","text":"Hi\n\n[Image attached: lost.png \u2014 it carries no data]"}])"));

    // A message without text still ends in a text block, here an empty one, so one image gives two
    // blocks.
    auto imageOnly = attachmentblockbuilder::build(
        messageWithAttachments("", { { .filename = "a.jpg", .kind = "image", .mimeType = "image/jpeg", .dataBase64 = "/9j/" } }));
    ASSERT_EQ(imageOnly.size(), 2u);
    EXPECT_EQ(textOf(imageOnly), "");
}

// The image without a source and the tool_use without an id are left out, so two of the four
// blocks remain.
TEST(AttachmentBlockBuilderTests, ABlockMessageKeepsItsConvertibleBlocksAndIgnoresAttachments)
{
    ChatStreamRequestBody::Message message { "assistant",
        { std::vector<WireContentBlock> {
            { .type = "text", .text = "Looking." },
            { .type = "image" },
            { .type = "tool_use", .id = "tu_1", .name = "search", .input = nlohmann::json { { "q", "x" } } },
            { .type = "tool_use", .name = "no_id" },
        } },
        std::vector<Attachment> { inlined("text", "a.txt", "ignored") } };
    EXPECT_EQ(wire(attachmentblockbuilder::build(message)), nlohmann::json::parse(R"([
        {"type":"text","text":"Looking."},
        {"type":"tool_use","id":"tu_1","name":"search","input":{"q":"x"}}])"));
}

TEST(AttachmentBlockBuilderTests, TextFilesAreInlinedBeforeNotesAndBadOnesAreDroppedOrNamedUnreadable)
{
    Attachment brokenLines = inlined("text", "wrapped.txt", "a long enough text to wrap");
    // 26 bytes encode to 36 characters and the line break makes 37, which is no multiple of 4. The
    // break is not skipped; the data is refused.
    brokenLines.dataBase64->insert(8, "\n");
    // 0xFF occurs nowhere in UTF-8 and FF FF is no byte-order mark, so neither decoding applies.
    Attachment notUtf8 = inlined("code", "bin.py", "\xff\xff\xc3");
    Attachment notBase64 = inlined("text", "x.txt", "");
    // Four characters pass the length check, so this one fails on its first character instead.
    notBase64.dataBase64 = "***=";

    // The link is first in the input but not in the output: the four readable files come first in
    // their own order, then the notes for everything else in theirs.
    auto blocks = attachmentblockbuilder::build(messageWithAttachments("Look",
        {
            referenced("link", "site", "https://example.com"),
            inlined("code", "Main.PY", "print(1)"),
            brokenLines,
            notUtf8,
            notBase64,
            inlined("text", "notes.txt", "plain"),
            inlined("text", "utf16.txt", std::string("\xFF\xFEh\0i\0", 6)),
            inlined("text", "bom.txt", "\xEF\xBB\xBFwith a mark"),
            inlined("text", "archive.txt", std::string("PK\x03\x04\x14\0\0\0", 8)),
            referenced("video", "clip.mov", std::nullopt),
        }));
    ASSERT_EQ(blocks.size(), 1u);
    // Fenced files are set apart by blank lines, notes by single line breaks. Main.PY gets its
    // python tag despite the capitals, and the byte-order marks are gone from utf16.txt and
    // bom.txt.
    EXPECT_EQ(textOf(blocks),
        "Look\n\n"
        "[Attached: Main.PY]\n```python\nprint(1)\n```\n\n"
        "[Attached: notes.txt]\n```\nplain\n```\n\n"
        "[Attached: utf16.txt]\n```\nhi\n```\n\n"
        "[Attached: bom.txt]\n```\nwith a mark\n```\n\n"
        "[Link: https://example.com]\n"
        "[Attached: wrapped.txt \u2014 its data is not valid Base64: Base64 text has a length that is not a multiple of 4.]\n"
        "[Attached: bin.py \u2014 its text could not be read: it is neither UTF-8 nor UTF-16 with a byte-order mark, or its bytes are not text (NUL bytes, an archive)]\n"
        "[Attached: x.txt \u2014 its data is not valid Base64: Base64 text holds an invalid character at offset 0.]\n"
        "[Attached: archive.txt \u2014 its text could not be read: it is neither UTF-8 nor UTF-16 with a byte-order mark, or its bytes are not text (NUL bytes, an archive)]\n"
        "[Video reference: (missing url) \u2014 clip.mov. Treat as a pointer; never claim to have watched it. "
        "Use a video-analysis tool if available, otherwise ask the user.]");

    EXPECT_EQ(textOf(attachmentblockbuilder::build(messageWithAttachments("", { inlined("text", "n.txt", "x") }))), "[Attached: n.txt]\n```\nx\n```");
}

TEST(AttachmentBlockBuilderTests, EachKindWithoutBytesBecomesItsNote)
{
    struct Case {
        Attachment attachment;
        std::string note;
    };
    // The kind and the presence of a URL choose the note. A link without a URL shows its file
    // name, and so does the binary note, which is why b.bin appears twice. Kinds are matched with
    // their exact case, so "Image" falls through to the binary note.
    const std::vector<Case> cases {
        { referenced("image", "cat.png", "file:///cat.png"), "[Image reference: file:///cat.png \u2014 cat.png]" },
        { referenced("document", "r.pdf", "https://x/r.pdf"), "[Document reference: https://x/r.pdf \u2014 r.pdf]" },
        { referenced("audio", "memo.m4a", "file:///memo.m4a"), "[Audio reference: file:///memo.m4a \u2014 memo.m4a]" },
        { referenced("audio", "memo.m4a", std::nullopt), "[Audio attached: memo.m4a \u2014 transcription tool required to read it]" },
        { referenced("video", "v.mp4", "https://v/1"),
            "[Video reference: https://v/1 \u2014 v.mp4. Treat as a pointer; never claim to have watched it. Use a video-analysis tool if "
            "available, otherwise ask the user.]" },
        { referenced("link", "example.com", std::nullopt), "[Link: example.com]" },
        { referenced("archive", "a.zip", "file:///a.zip"), "[Attached file (binary): a.zip \u2014 file:///a.zip]" },
        { referenced("Image", "b.bin", std::nullopt), "[Attached file (binary): b.bin \u2014 b.bin]" },
        { referenced("image", "none.png", std::nullopt), "[Image attached: none.png \u2014 it carries no data]" },
        { referenced("document", "none.pdf", std::nullopt), "[Document attached: none.pdf \u2014 it carries no data]" },
        { referenced("code", "none.py", "file:///none.py"), "[Attached: none.py \u2014 file:///none.py]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attachment.kind + " " + c.attachment.filename);
        auto blocks = attachmentblockbuilder::build(messageWithAttachments("", { c.attachment }));
        // Guards textOf against an empty list. A failure here ends the whole test, so later rows
        // do not run.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(textOf(blocks), c.note);
    }
}

TEST(AttachmentBlockBuilderTests, GuessLangMapsExtensionsWithoutCase)
{
    // Only what follows the last dot of the file name counts: archive.tar.gz is looked up as gz,
    // which has no language, and the dot in dir.py/Makefile belongs to a folder. An unknown or
    // missing extension gives an empty string.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "a.swift", "swift" }, { "a.py", "python" }, { "A.PY", "python" }, { "a.js", "javascript" }, { "a.ts", "typescript" },
        { "a.go", "go" }, { "a.rs", "rust" }, { "a.rb", "ruby" }, { "A.Java", "java" }, { "a.c", "c" }, { "a.h", "c" },
        { "a.cpp", "cpp" }, { "a.cc", "cpp" }, { "a.hpp", "cpp" }, { "a.sh", "bash" }, { "a.json", "json" }, { "a.yaml", "yaml" },
        { "a.yml", "yaml" }, { "a.html", "html" }, { "a.htm", "html" }, { "a.xml", "xml" }, { "a.css", "css" },
        { "README.md", "markdown" }, { "archive.tar.gz", "" }, { "Makefile", "" }, { "dir.py/Makefile", "" }, { "", "" },
    };
    for (const auto& [filename, language] : cases)
        EXPECT_EQ(attachmentblockbuilder::guessLang(filename), language) << filename;
}
