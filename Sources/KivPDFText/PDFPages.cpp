/*
 * Turns a PDF held in memory into UTF-8 text page by page, reporting a locked document as a
 * success with no pages.
 */
#include "KivPDFText/PDFPages.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

extern "C" bool kivReadPDFPages(std::string_view pdf, std::size_t byteBudget, kiv::pdftext::PDFPages& pages)
{
    pages = {};
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    // Poppler reads the bytes in place; they outlive the document here.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!document)
        return false;
    pages.locked = document->is_locked();
    if (pages.locked)
        return true;
    std::size_t total = 0;
    // The budget is tested before a page, so pages stay whole: with a budget of 100, pages of 60
    // and 50 bytes are both kept and a third is not read.
    for (int index = 0; index < document->pages() && total <= byteBudget; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        pages.pages.emplace_back(utf8.begin(), utf8.end());
        total += pages.pages.back().size();
    }
    return true;
}
