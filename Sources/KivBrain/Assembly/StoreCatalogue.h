#pragma once

#include "KivBase/DataLayout.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"

#include <string>
#include <vector>

namespace kiv::brain {

// One SQLite file the brain keeps: the name its health and its roads call
// it by, where it lies, and the routes that read or write it, as the route
// files (RouteFiles.h) name them.
struct StoreFileEntry {
    std::string name;
    std::string path;
    std::vector<RouteSignature> reads;
    // One of the memory's files, named by the memory's own file health.
    bool memory { false };
    // A damaged file is set aside into recovered/ and a fresh one made, which
    // health says with the backup to restore from.
    bool setsDamageAside { false };
    // Built again from what it indexes, so it keeps no backup: its fix for
    // a damaged file is to delete it.
    bool rebuilt { false };
};

// Every SQLite file the brain keeps under `layout`. Each opens through
// sqlite::openStore and tells its state to the memory's file health or the
// program's store registry under this name, so a file in a bad state is
// named in /v1/health with its cause and fix.
std::vector<StoreFileEntry> storeCatalogue(const base::DataLayout& layout);

// The code index's file, under the support folder.
std::string codeIndexPath(const base::DataLayout& layout);

// The picture library's folder: library.db, images/ and thumbnails/.
std::string imageLibraryDirectory(const base::DataLayout& layout);

} // namespace kiv::brain
