/*
 * Checks how a document attachment becomes text for the prompt. extractPDFText takes the words out
 * of PDF bytes, and documentInlineNote decodes the attachment's Base64 and returns a note holding
 * either its text or the reason there is none. The PDF reader is a separate library loaded at run
 * time, so a failed load is kept apart from a PDF without text. Test PDFs are generated in memory
 * from a list of page texts.
 */
#include "KivBrain/Chat/Prompt/AttachmentText.h"

#include "KivBase/Base64.h"
#include "KivBrain/Chat/Prompt/PDFPageReader.h"
#include "KivTestSupport/MappedLibraries.h"
#include "KivTestSupport/TestDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::base::base64Encode;
using kiv::test::testPDF;

namespace {

// The text, after checking the PDF reader could be loaded.
std::optional<std::string> extracted(const std::string& pdf)
{
    auto text = chat::extractPDFText(pdf);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
    // A failed load returns nothing as well, but the check above has then already failed the test,
    // so it cannot pass for a PDF without text.
    return text ? *text : std::nullopt;
}

ChatStreamRequestBody::Attachment document(std::string filename, std::string mimeType, std::optional<std::string> data)
{
    ChatStreamRequestBody::Attachment attachment;
    attachment.filename = std::move(filename);
    attachment.kind = "document";
    attachment.mimeType = std::move(mimeType);
    attachment.dataBase64 = std::move(data);
    return attachment;
}

} // namespace

TEST(AttachmentText, ExtractsPageTextsSkippingEmptyPages)
{
    // The empty middle page adds neither text nor a blank line of its own: a single one joins the
    // other two.
    EXPECT_EQ(extracted(testPDF({ "Hello from page one", "", "Second page" })), "Hello from page one\n\nSecond page");
}

TEST(AttachmentText, ThePDFReaderIsOpenedFromBesideTheBrainWhenFirstUsed)
{
    // Extracting first makes sure the reader is mapped into this process, whichever tests ran
    // before, so the lookups below have something to find.
    ASSERT_EQ(extracted(testPDF({ "Loaded" })), "Loaded");
    const std::string reader = kiv::test::mappedLibrary(chat::kPDFTextLibraryFile);
    ASSERT_FALSE(reader.empty());
    // Both paths come from the libraries actually loaded, so the check holds wherever the build
    // puts them, as long as they share a folder.
    EXPECT_EQ(std::filesystem::path(reader).parent_path(), std::filesystem::path(kiv::test::mappedLibrary(KIV_BRAIN_LIBRARY_NAME)).parent_path());
    EXPECT_FALSE(kiv::test::mappedLibrary("libpoppler-cpp.so.").empty());
}

// Bad input is not an error: extracted also checks that the call itself succeeded, so an empty
// result here is an answer about the PDF and not about the reader.
TEST(AttachmentText, UnreadableOrTextlessPDFGivesNothing)
{
    EXPECT_EQ(extracted(""), std::nullopt);
    EXPECT_EQ(extracted("not a pdf at all"), std::nullopt);
    EXPECT_EQ(extracted(testPDF({ "", "" })), std::nullopt);
    const std::string pdf = testPDF({ "cut short" });
    EXPECT_EQ(extracted(pdf.substr(0, 40)), std::nullopt);
}

TEST(AttachmentText, InlineNotes)
{
    const std::string pdf = base64Encode(testPDF({ "Quarterly numbers" }));
    struct Case {
        const char* name;
        ChatStreamRequestBody::Attachment attachment;
        std::string expected;
    };
    // The bytes count for more than the declared type: plain words pass as text under
    // application/octet-stream, junk typed as a PDF is read as text, and a real PDF sent as
    // text/plain is still extracted. Base64 faults are reported by cause: "@@@@" has a valid
    // length but a bad first character, while "aGk=" with its line break is five characters long.
    // A PDF that yields no text gets a reason of its own, not the general note.
    const Case cases[] = {
        { "markdown text", document("notes.md", "text/markdown", base64Encode("# Title\nbody")), "[Document attached: notes.md]\n# Title\nbody" },
        { "json", document("data", "application/JSON", base64Encode("{}")), "[Document attached: data]\n{}" },
        { "a picture", document("shot.png", "image/png", base64Encode("\x89PNG")), "[Document attached: shot.png \u2014 " + std::string(chat::unreadableDocumentNote) + "]" },
        { "a word processor's zip", document("report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                      base64Encode(std::string("PK\x03\x04\x14\0\0\0", 8) + "word/document.xml")),
            "[Document attached: report.docx \u2014 " + std::string(chat::unreadableDocumentNote) + "]" },
        { "text under any type", document("notes.bin", "application/octet-stream", base64Encode("plain words")), "[Document attached: notes.bin]\nplain words" },
        { "no data", document("a.txt", "text/plain", std::nullopt), "[Document attached: a.txt \u2014 it carries no data]" },
        { "bad base64", document("a.txt", "text/plain", "@@@@"),
            "[Document attached: a.txt \u2014 its data is not valid Base64: Base64 text holds an invalid character at offset 0.]" },
        { "base64 with a line break", document("a.txt", "text/plain", "aGk=\n"),
            "[Document attached: a.txt \u2014 its data is not valid Base64: Base64 text has a length that is not a multiple of 4.]" },
        { "text that does not decode", document("a.txt", "text/plain", base64Encode("Gr\xfc\xdf")), "[Document attached: a.txt \u2014 " + std::string(chat::unreadableDocumentNote) + "]" },
        { "an archive named .txt", document("a.txt", "text/plain", base64Encode(std::string("PK\x03\x04\x14\0\0\0", 8))),
            "[Document attached: a.txt \u2014 " + std::string(chat::unreadableDocumentNote) + "]" },
        { "UTF-16 as Notepad saves it", document("utf16.txt", "text/plain", base64Encode(std::string("\xFF\xFEh\0i\0", 6))),
            "[Document attached: utf16.txt]\nhi" },
        { "UTF-8 behind its mark", document("bom.txt", "text/plain", base64Encode("\xEF\xBB\xBFhi")), "[Document attached: bom.txt]\nhi" },
        { "text typed as a PDF", document("a.pdf", "application/pdf", base64Encode("junk")), "[Document attached: a.pdf]\njunk" },
        { "a PDF cut short", document("cut.pdf", "application/pdf", base64Encode(testPDF({ "cut short" }).substr(0, 40))),
            "[Document attached: cut.pdf \u2014 its text could not be read: the PDF holds no text a reader can take out (a scan, or a damaged or "
            "locked file)]" },
        { "pdf by file name", document("REPORT.PDF", "application/octet-stream", pdf),
            "[Document attached: REPORT.PDF — extracted text below]\nQuarterly numbers" },
        { "text-like but binary pdf", document("scan.pdf", "text/plain", pdf), "[Document attached: scan.pdf — extracted text below]\nQuarterly numbers" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::documentInlineNote(c.attachment), c.expected) << c.name;
}

TEST(AttachmentText, LongTextIsCutAtTheCap)
{
    // Two-byte characters, so a byte cut would land in the wrong place.
    std::string text;
    // 40,000 characters of two bytes make 80,000 bytes. The cap counts characters, so 32,000 of
    // them remain, which is 64,000 bytes.
    for (int index = 0; index < 40000; ++index)
        text += "é";
    const std::string note = chat::documentInlineNote(document("long.md", "text/markdown", base64Encode(text)));
    std::string expected = "[Document attached: long.md]\n";
    for (int index = 0; index < 32000; ++index)
        expected += "é";
    // The cap covers the document's own text; the header line and this marker come on top of it.
    expected += "\n\n…[truncated]…";
    EXPECT_EQ(note, expected);

    // Text of exactly 32,000 characters stays whole and gets no marker, so the cap is inclusive.
    const std::string exact(32000, 'x');
    EXPECT_EQ(chat::documentInlineNote(document("exact.txt", "text/plain", base64Encode(exact))), "[Document attached: exact.txt]\n" + exact);
}
