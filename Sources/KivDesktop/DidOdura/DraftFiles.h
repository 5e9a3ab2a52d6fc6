#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura::workspace {

// How the workspace lists and shows a draft's files.
namespace draftfiles {

inline constexpr std::string_view kUnreadable = "(file unreadable)";
inline constexpr std::string_view kTooLarge = "(file too large to show)";
inline constexpr std::uintmax_t kMaxShownBytes = 1024 * 1024;

// The symbol drawn beside a path; endings compare case-sensitively.
std::string glyphFor(std::string_view path);
// The file shown while none is picked: C++ first, then Python, then the
// first that is not Markdown, then the first; empty without files.
std::string defaultFile(const std::vector<std::string>& files);
// Whether the viewer numbers the file's lines.
bool isCodePath(std::string_view path);
// Every line, empty ones kept; a CR LF pair is one break.
std::vector<std::string> lines(std::string_view text);
std::size_t nonEmptyLineCount(std::string_view text);
// Width in points of the line-number column for `lineCount` lines.
int numberColumnWidth(std::size_t lineCount);

} // namespace draftfiles

// The text of files as the viewer shows them, read once per path, size and
// modification time: "(file unreadable)" for a file that is missing, not
// UTF-8 or unreadable, "(file too large to show)" past 1 MiB.
class FileTextCache {
public:
    // `location` is the resolved file, or none when the path rule refused it.
    std::string textOf(const std::optional<std::string>& location);

private:
    struct Entry {
        std::uintmax_t size { 0 };
        std::filesystem::file_time_type modified;
        std::string text;
    };
    std::map<std::string, Entry> m_entries;
};

} // namespace kiv::didodura::workspace
