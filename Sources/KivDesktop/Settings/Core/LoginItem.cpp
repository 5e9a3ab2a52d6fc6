/*
 * Switches launch at login on and off by writing or deleting one desktop entry file. The file
 * itself is the only state: isEnabled looks on disk each time, so changes made by other programs
 * are seen. The program path passes through two layers of escaping on its way to the Exec line.
 */
#include "KivSettingsCore/LoginItem.h"

#include "KivBase/Files.h"

#include <unistd.h>

namespace kiv::settings {

namespace {

constexpr mode_t kAutostartFolderMode = 0700;
// The percent sign is absent because doubling it is enough and it needs no quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of a string value, applied after the quoting: a quoted
// backslash thus reaches the file as four.
std::string escapeStringValue(std::string_view text)
{
    std::string escaped;
    for (char character : text) {
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

} // namespace

LoginItem::LoginItem(std::string autostartDirectory, std::string executable)
    : m_directory(std::move(autostartDirectory))
    , m_executable(std::move(executable))
{
}

std::string LoginItem::filePath() const
{
    return m_directory + "/" + std::string(kFileName);
}

bool LoginItem::isEnabled() const
{
    // Only the file's presence counts; its contents are not read.
    return base::fileExists(filePath());
}

std::string LoginItem::execArgument(std::string_view argument)
{
    std::string quoted;
    // An empty argument is quoted too, as it would otherwise vanish from the line.
    bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    for (char character : argument) {
        if (character == '%') {
            quoted += "%%";
            continue;
        }
        // All four characters are in the reserved set, so an argument holding one is already
        // marked for quotes.
        if (needsQuotes && (character == '"' || character == '`' || character == '$' || character == '\\'))
            quoted += '\\';
        quoted += character;
    }
    if (needsQuotes)
        quoted = "\"" + quoted + "\"";
    // Quoting has to come first, so that its backslashes are doubled as well: a path ending in $
    // gets \$ from the quoting and \\$ in the file.
    return escapeStringValue(quoted);
}

std::string LoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kiv\n"
           "Comment=Start Kiv when you log in\n"
           "Exec="
        + execArgument(m_executable)
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

Expected<void> LoginItem::setEnabled(bool enabled)
{
    if (enabled) {
        // The folder may not exist yet, and the write below needs it.
        KIV_TRY(base::createDirectories(m_directory, kAutostartFolderMode));
        // Enabling again rewrites the entry, which brings its Exec line up to date with the
        // current program path.
        return base::writeFileAtomically(filePath(), entryText(), 0644);
    }
    // Without this check, unlink would report a missing file as an error.
    if (!isEnabled())
        return {};
    if (::unlink(filePath().c_str()) != 0)
        return std::unexpected(systemError("unlink", filePath()));
    return {};
}

} // namespace kiv::settings
