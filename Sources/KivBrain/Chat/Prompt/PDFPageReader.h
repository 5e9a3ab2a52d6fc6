#pragma once

#include "KivBase/Error.h"
#include "KivPDFText/PDFPages.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace kiv::brain::chat {

// The file of the PDF text library, which is looked for beside this one.
inline constexpr const char* kPDFTextLibraryFile = "libKivPDFText.so";

// The pages of a PDF, read by the PDF text library, which is opened on the
// first call and kept. Pages are read until their text passes `byteBudget`
// bytes. Nothing when the bytes are not a PDF it can open; an error naming
// what to install when the library cannot be opened.
Expected<std::optional<pdftext::PDFPages>> readPDFPages(std::string_view pdf, std::size_t byteBudget = std::numeric_limits<std::size_t>::max());

} // namespace kiv::brain::chat
