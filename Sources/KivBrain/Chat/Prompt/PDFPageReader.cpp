/*
 * Reads PDF pages through a separate shared library that is loaded at run time, so a missing PDF
 * library surfaces as an error from readPDFPages and not as a failure to start. The first call
 * finds, opens and checks the library; later calls reuse that result.
 */
#include "KivBrain/Chat/Prompt/PDFPageReader.h"

#include "KivBase/SharedLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace kiv::brain::chat {

namespace {

// Debian's package of poppler's C++ interface, which the library links.
constexpr const char* kPopplerPackage = "libpoppler-cpp0v5";

// The function pointer is valid only while the library stays loaded, so the two are kept together.
struct PDFTextLibrary {
    base::SharedLibrary library;
    decltype(kivReadPDFPages)* readPages { nullptr };
};

// The library's path beside the library this code is in; its bare name,
// for the loader's own search, when that cannot be told.
std::string libraryPath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&readPDFPages), &info) == 0 || !info.dli_fname)
        return kPDFTextLibraryFile;
    const std::string self(info.dli_fname);
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0: the directory is empty and the
    // bare name remains.
    return self.substr(0, self.rfind('/') + 1) + kPDFTextLibraryFile;
}

Expected<PDFTextLibrary> openPDFTextLibrary()
{
    const std::string path = libraryPath();
    std::error_code error;
    // A bare name skips this check because the loader searches its own directories for it.
    if (path.find('/') != std::string::npos && !std::filesystem::exists(path, error))
        return fail("PDF text needs " + path + ", which this build of Kiv lacks: build its KivPDFText target");
    auto library = base::SharedLibrary::open(path);
    if (!library)
        return fail(std::string("PDF text needs ") + kPopplerPackage + ": install it (" + library.error().message + ")");
    PDFTextLibrary opened { std::move(*library) };
    opened.readPages = opened.library.function<decltype(kivReadPDFPages)>(pdftext::kReadPDFPagesEntry);
    if (!opened.readPages)
        return fail(path + " has no " + pdftext::kReadPDFPagesEntry + ": build its KivPDFText target again");
    return opened;
}

const Expected<PDFTextLibrary>& pdfTextLibrary()
{
    // A failure is kept as well: installing the package takes effect only after a restart.
    static const Expected<PDFTextLibrary> opened = openPDFTextLibrary();
    return opened;
}

} // namespace

Expected<std::optional<pdftext::PDFPages>> readPDFPages(std::string_view pdf, std::size_t byteBudget)
{
    const auto& library = pdfTextLibrary();
    if (!library)
        return std::unexpected(library.error());
    pdftext::PDFPages pages;
    if (!library->readPages(pdf, byteBudget, pages))
        return std::nullopt;
    return pages;
}

} // namespace kiv::brain::chat
