#include "KivBrain/Chat/Prompt/AttachmentText.h"

#include "KivBase/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::base::base64Encode;

namespace {

// A small but well-formed PDF: one page per entry, each showing its text in
// Helvetica, or nothing for an empty entry.
std::string makePDF(const std::vector<std::string>& pageTexts)
{
    std::vector<std::string> objects;
    const std::size_t pageCount = pageTexts.size();
    std::string kids;
    for (std::size_t page = 0; page < pageCount; ++page)
        kids += std::to_string(4 + 2 * page) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t page = 0; page < pageCount; ++page) {
        const std::string content = pageTexts[page].empty() ? "" : "BT /F1 12 Tf 72 720 Td (" + pageTexts[page] + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + std::to_string(5 + 2 * page) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // The binary comment line marks the file as binary, as real writers do.
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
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
    EXPECT_EQ(chat::extractPDFText(makePDF({ "Hello from page one", "", "Second page" })), "Hello from page one\n\nSecond page");
}

TEST(AttachmentText, UnreadableOrTextlessPDFGivesNothing)
{
    EXPECT_EQ(chat::extractPDFText(""), std::nullopt);
    EXPECT_EQ(chat::extractPDFText("not a pdf at all"), std::nullopt);
    EXPECT_EQ(chat::extractPDFText(makePDF({ "", "" })), std::nullopt);
    const std::string pdf = makePDF({ "cut short" });
    EXPECT_EQ(chat::extractPDFText(pdf.substr(0, 40)), std::nullopt);
}

TEST(AttachmentText, InlineNotes)
{
    const std::string pdf = base64Encode(makePDF({ "Quarterly numbers" }));
    struct Case {
        const char* name;
        ChatStreamRequestBody::Attachment attachment;
        std::string expected;
    };
    const Case cases[] = {
        { "markdown text", document("notes.md", "text/markdown", base64Encode("# Title\nbody")), "[Document attached: notes.md]\n# Title\nbody" },
        { "json", document("data", "application/JSON", base64Encode("{}")), "[Document attached: data]\n{}" },
        { "image", document("shot.png", "image/png", base64Encode("\x89PNG")), "[Document attached: shot.png]" },
        { "no data", document("a.txt", "text/plain", std::nullopt), "[Document attached: a.txt]" },
        { "bad base64", document("a.txt", "text/plain", "@@@@"), "[Document attached: a.txt]" },
        { "base64 with a line break", document("a.txt", "text/plain", "aGk=\n"), "[Document attached: a.txt]" },
        { "text that is not UTF-8", document("a.txt", "text/plain", base64Encode("\xff\xfe")), "[Document attached: a.txt]" },
        { "unreadable pdf", document("a.pdf", "application/pdf", base64Encode("junk")), "[Document attached: a.pdf — PDF text extraction failed]" },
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
    for (int index = 0; index < 40000; ++index)
        text += "é";
    const std::string note = chat::documentInlineNote(document("long.md", "text/markdown", base64Encode(text)));
    std::string expected = "[Document attached: long.md]\n";
    for (int index = 0; index < 32000; ++index)
        expected += "é";
    expected += "\n\n…[truncated]…";
    EXPECT_EQ(note, expected);

    const std::string exact(32000, 'x');
    EXPECT_EQ(chat::documentInlineNote(document("exact.txt", "text/plain", base64Encode(exact))), "[Document attached: exact.txt]\n" + exact);
}
