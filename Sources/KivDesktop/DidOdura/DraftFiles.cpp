/*
 * Picks symbols, a default file and line numbering for a draft's files, and supplies their text to
 * the viewer. The free functions judge by path endings and line breaks alone and never touch the
 * disk; only the cache reads files. It checks a file's size and time before it consults its map,
 * so an unchanged file costs two metadata queries and a changed one is read again. Failures come
 * back as placeholder text, so a caller needs no separate error path.
 */
#include "KivDidOduraWorkspace/DraftFiles.h"

#include "KivBase/Files.h"
#include "KivText/Split.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <array>

namespace kiv::didodura::workspace {

namespace draftfiles {

namespace {

constexpr std::array<std::string_view, 5> kCppEndings = { ".cpp", ".cc", ".cxx", ".h", ".hpp" };
constexpr std::array<std::string_view, 26> kCodeEndings = { ".cpp", ".cc", ".cxx", ".h", ".hpp", ".js", ".ts", ".tsx", ".jsx", ".py", ".rb", ".go",
    ".rs", ".c", ".m", ".mm", ".sh", ".bash", ".zsh", ".json", ".yaml", ".yml", ".toml", ".html", ".css", ".scss" };

bool endsWithAny(std::string_view path, const auto& endings)
{
    for (std::string_view ending : endings)
        if (path.ends_with(ending))
            return true;
    return false;
}

} // namespace

std::string glyphFor(std::string_view path)
{
    if (endsWithAny(path, kCppEndings))
        return "chevron.left.forwardslash.chevron.right";
    if (path.ends_with(".md"))
        return "doc.text";
    if (path.ends_with(".json"))
        return "curlybraces";
    if (path.ends_with(".html"))
        return "globe";
    if (path.ends_with(".js"))
        return "j.square";
    return "doc";
}

std::string defaultFile(const std::vector<std::string>& files)
{
    // Each preference is a full pass of its own, so list order only settles ties: README.md,
    // tool.py, main.cpp gives main.cpp.
    for (const auto& file : files)
        if (endsWithAny(file, kCppEndings))
            return file;
    for (const auto& file : files)
        if (file.ends_with(".py"))
            return file;
    for (const auto& file : files)
        if (!file.ends_with(".md"))
            return file;
    // Reached only when every path ends in .md or there are none; front() on an empty vector is
    // undefined, hence the test.
    return files.empty() ? std::string() : files.front();
}

bool isCodePath(std::string_view path)
{
    return endsWithAny(path, kCodeEndings);
}

std::vector<std::string> lines(std::string_view text)
{
    // The pieces are views, so they are copied into strings before the replaced text goes away.
    return text::copies(text::piecesBetweenEveryBreak(text::replacingEvery(text, "\r\n", "\n")));
}

std::size_t nonEmptyLineCount(std::string_view text)
{
    auto all = lines(text);
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const std::string& line) { return !line.empty(); }));
}

int numberColumnWidth(std::size_t lineCount)
{
    // 99 lines give 34, 100 give 42, and 1000 or more give 50.
    return lineCount < 100 ? 34 : lineCount < 1000 ? 42 : 50;
}

} // namespace draftfiles

std::string FileTextCache::textOf(const std::optional<std::string>& location)
{
    if (!location)
        return std::string(draftfiles::kUnreadable);
    std::error_code error;
    auto size = std::filesystem::file_size(*location, error);
    if (error)
        return std::string(draftfiles::kUnreadable);
    if (size > draftfiles::kMaxShownBytes)
        return std::string(draftfiles::kTooLarge);
    auto modified = std::filesystem::last_write_time(*location, error);
    if (error)
        return std::string(draftfiles::kUnreadable);
    if (auto found = m_entries.find(*location); found != m_entries.end() && found->second.size == size && found->second.modified == modified)
        return found->second.text;
    // Bounded again at the read: the file may have grown since its size was taken.
    auto bytes = base::readRegularFileNoFollow(*location, draftfiles::kMaxShownBytes);
    std::string text = bytes && text::isValidUtf8(*bytes) ? *bytes : std::string(draftfiles::kUnreadable);
    // Stored under the size and time taken before the read, so a file changed in between no longer
    // matches and is read again.
    m_entries[*location] = { size, modified, text };
    return text;
}

} // namespace kiv::didodura::workspace
