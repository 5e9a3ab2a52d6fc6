#include "KivCanvas/CanvasStorePaths.h"

#include "KivBase/Files.h"

namespace kiv::canvas {

CanvasStorePaths CanvasStorePaths::forDirectory(const std::string& directory)
{
    CanvasStorePaths paths;
    paths.directory = directory;
    paths.canvasDir = directory + "/canvas";
    paths.entriesDir = paths.canvasDir + "/entries";
    paths.foldersFile = paths.canvasDir + "/folders.json";
    paths.schemaFile = paths.canvasDir + "/schema.json";
    paths.backupsDir = directory + "/backups/canvas";
    paths.lastBackupMarker = paths.backupsDir + "/.last-backup";
    return paths;
}

// The backups' folder is made by the first backup: a file in its place, or a
// folder Kiv may not write, stops the backups and never the history.
Expected<void> CanvasStorePaths::ensureDirectories() const
{
    for (const auto* folder : { &canvasDir, &entriesDir })
        KIV_TRY(base::createDirectories(*folder));
    return {};
}

} // namespace kiv::canvas
