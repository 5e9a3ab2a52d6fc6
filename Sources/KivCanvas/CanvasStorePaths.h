#pragma once

#include "KivBase/Error.h"

#include <string>

namespace kiv::canvas {

// Where the canvas keeps its files under the program's data folder.
struct CanvasStorePaths {
    std::string directory;
    std::string canvasDir; // canvas/
    std::string entriesDir; // canvas/entries/: one <UUID>.json per history entry
    std::string foldersFile; // canvas/folders.json
    std::string schemaFile; // canvas/schema.json
    std::string backupsDir; // backups/canvas/: one snapshot folder per daily backup
    std::string lastBackupMarker; // backups/canvas/.last-backup

    // Builds the paths; touches no file.
    static CanvasStorePaths forDirectory(const std::string& directory);

    // Creates the canvas, entries and backups folders; existing ones are fine.
    Expected<void> ensureDirectories() const;
};

} // namespace kiv::canvas
