/*
 * Composes the message shown after an unreadable conversation file was moved away, and keeps it as
 * a small file in the data folder so that later runs can show it too. The words are built by text
 * and stored by record; views read them through forViews until markTold renames the file, after
 * which pending finds nothing.
 */
#include "KivConversation/SetAsideNotice.h"

#include "KivConversation/ConversationLog.h"
#include "KivConversation/KeptTurns.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <cstdio>
#include <filesystem>

namespace kiv::conversation {

namespace fs = std::filesystem;

namespace {

// A path as the person finds it in the data folder ("recovered/…"): the
// notice shows no folder of the computer above it.
std::string inDataFolder(const std::string& directory, const std::string& path)
{
    std::error_code failed;
    auto relative = fs::relative(path, directory, failed);
    // A path outside the folder comes back starting with "..", and then only its file name is
    // shown. With the folder /data, /data/recovered/a.db gives recovered/a.db, while /other/a.db
    // gives a.db.
    if (failed || relative.empty() || relative.native().starts_with(".."))
        return fs::path(path).filename().string();
    return relative.string();
}

} // namespace

std::string SetAsideNotice::pathUnder(const std::string& directory)
{
    return (fs::path(directory) / kFileName).string();
}

std::string SetAsideNotice::text(const StorePaths& paths, const std::string& cause, const std::optional<std::string>& setAsideAs,
    const std::optional<std::string>& backup)
{
    const std::string file = StorePaths::kDatabaseName;
    std::string words = file + " could not be read (" + cause + ")";
    words += setAsideAs ? " and was set aside as " + inDataFolder(paths.directory, *setAsideAs) : " and could not be kept";
    words += "; new chats go into a fresh one. ";
    if (!backup)
        return words + "No backup in " + inDataFolder(paths.directory, paths.backupsDir) + " holds its chats.";
    const auto shown = inDataFolder(paths.directory, paths.backupsDir + "/" + *backup);
    // The -wal and -shm files belong to the fresh database; left in place, SQLite could apply that
    // log to the restored copy.
    return words + "Its chats are in the backup " + shown + ": to bring them back, quit Kiv, copy " + shown + " over " + file + " and delete "
        + file + "-wal and " + file + "-shm.";
}

void SetAsideNotice::record(const std::string& directory, const std::string& text)
{
    const auto path = pathUnder(directory);
    if (auto written = base::writeFileAtomically(path, text); !written)
        base::KIVLog::error("the notice of the set-aside conversation file could not be written to " + path + ": " + written.error().message,
            kConversationLogSubsystem);
}

std::optional<std::string> SetAsideNotice::pending(const std::string& directory)
{
    const auto path = pathUnder(directory);
    if (!base::fileExists(path))
        return std::nullopt;
    auto contents = base::readFile(path);
    // A notice that can't be read or isn't valid UTF-8 counts as no notice, so views never receive
    // broken text.
    if (!contents || !text::isValidUtf8(*contents))
        return std::nullopt;
    return std::string(text::trimmed(*contents, text::kASCIIWhitespace));
}

std::string SetAsideNotice::forViews(const std::string& directory)
{
    auto said = pending(directory).value_or("");
    // The line break goes in only when both messages exist.
    if (auto unreadable = KeptTurns::unreadableNotice(directory); !unreadable.empty())
        said += (said.empty() ? "" : "\n") + unreadable;
    return said;
}

void SetAsideNotice::markTold(const std::string& directory)
{
    const auto path = pathUnder(directory);
    const auto told = (fs::path(path).parent_path() / kToldFileName).string();
    // If the rename fails, the notice stays pending and is shown again.
    std::rename(path.c_str(), told.c_str());
}

} // namespace kiv::conversation
