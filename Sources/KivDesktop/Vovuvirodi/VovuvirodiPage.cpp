#include "KivVovuvirodi/VovuvirodiPage.h"

#include <dlfcn.h>
#include <system_error>
#include <unistd.h>

namespace kiv::vovuvirodi {

namespace {

std::filesystem::path libraryFolder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&defaultPageFolders), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    auto library = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path() : library.parent_path();
}

std::filesystem::path executableFolder()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace

std::vector<std::string> defaultPageFolders()
{
    std::vector<std::string> folders { KIV_VOVUVIRODI_INSTALLED_DIR };
    for (const auto& beside : { libraryFolder(), executableFolder() })
        if (!beside.empty())
            folders.push_back((beside / "vovuvirodi").string());
    return folders;
}

std::optional<std::filesystem::path> findPage(const std::vector<std::string>& folders)
{
    for (const auto& folder : folders) {
        std::error_code error;
        auto page = std::filesystem::path(folder) / kPageFileName;
        if (std::filesystem::is_regular_file(page, error))
            return std::filesystem::canonical(page, error);
    }
    return std::nullopt;
}

QString fallbackPageHTML()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family: -apple-system, system-ui, sans-serif; color: #fff; background: #000; padding: 40px;\">%1</body></html>")
        .arg(QString::fromUtf8(kMissingPageText));
}

VovuvirodiPage::VovuvirodiPage(const std::vector<std::string>& folders, QObject* parent)
    : QObject(parent)
{
    auto page = findPage(folders);
    if (!page)
        return;
    m_pageURL = QUrl::fromLocalFile(QString::fromStdString(page->string()));
    m_pageFolder = QString::fromStdString(page->parent_path().string());
}

QObject* makeVovuvirodiPage(const std::vector<std::string>& folders)
{
    return new VovuvirodiPage(folders);
}

} // namespace kiv::vovuvirodi

#include "moc_VovuvirodiPage.cpp"
