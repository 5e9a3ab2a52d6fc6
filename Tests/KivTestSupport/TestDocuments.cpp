/*
 * Builds the PDF as a list of object bodies first, then writes them out one after another, noting
 * the byte offset where each begins. The cross-reference table and trailer are made from those
 * offsets. An object's number is its place in the list plus one, so the order of the pushes must
 * match the numbers written into the references.
 */
#include "KivTestSupport/TestDocuments.h"

#include <cstdio>

namespace kiv::test {

std::string testPDF(const std::vector<std::string>& pageTexts)
{
    std::vector<std::string> objects;
    const std::size_t pageCount = pageTexts.size();
    std::string kids;
    // Objects 1 to 3 are the catalog, page tree and font, so page n, counted from 0, is object 4 +
    // 2n and its content 5 + 2n.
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
        // Taken before the object is appended, because the table must point at its "N 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        // A table entry is exactly 20 bytes, and snprintf adds a terminating null.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace kiv::test
