#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::pdftext {

// The text of a PDF's pages in UTF-8, as poppler lays it out: every line
// ends with a line feed and every page with a form feed.
struct PDFPages {
    // The document wants a password, so none of its pages was read.
    bool locked { false };
    std::vector<std::string> pages;
};

// The name its callers find the library's entry by.
inline constexpr const char* kReadPDFPagesEntry = "kivReadPDFPages";

} // namespace kiv::pdftext

// Fills `pages` from the bytes of a PDF, in page order, and stops after the
// page whose text brings the total past `byteBudget`. False when poppler
// cannot open the bytes as a PDF.
extern "C" bool kivReadPDFPages(std::string_view pdf, std::size_t byteBudget, kiv::pdftext::PDFPages& pages);
