#include "KivBrain/Assembly/StoreCatalogue.h"

#include "KivBrain/Routes/RouteFiles.h"

#include "KivArt/ArtStore.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivCodeIndex/CodeIndexStore.h"
#include "KivConversation/ConversationError.h"
#include "KivConversation/StorePaths.h"
#include "KivImageLibrary/ImageLibrary.h"

namespace kiv::brain {

std::vector<StoreFileEntry> storeCatalogue(const base::DataLayout& layout)
{
    const auto& data = layout.data;
    std::vector<StoreFileEntry> stores {
        { "vectors.db", data + "/memory/vectors.db", {}, true },
        { "zuz.db", layout.zuzDatabase(), {}, true },
        { "entity_graph.db", layout.entityGraphDatabase(), {}, true },
        { "memory.db", data + "/memory.db", {}, true },
        { "mentions.db", layout.mentionsDatabase(), {}, true },
        { "stream.db", data + "/memory/stream.db", {}, true },
        { conversation::ConversationStoreNames::kDatabaseName, conversation::StorePaths::under(data).dbPath,
            {}, false, true },
        { "foreman.db", layout.foremanDatabase(), {} },
        { "usage.db", layout.usageDatabase(), {} },
        { std::string(autonomy::research::ResearchProposalStore::kDefaultFileName),
            data + "/" + std::string(autonomy::research::ResearchProposalStore::kDefaultFileName), {} },
        { std::string(imagelibrary::ImageLibrary::kDatabaseName), imageLibraryDirectory(layout) + "/" + std::string(imagelibrary::ImageLibrary::kDatabaseName), {} },
        { std::string(art::ArtStore::kGalleryFileName), data + "/" + std::string(art::ArtStore::kGalleryFileName), {} },
        { .name = std::string(codeindex::CodeIndexStore::kDefaultLocation), .path = codeIndexPath(layout), .reads = {}, .memory = false, .setsDamageAside = false, .rebuilt = true },
    };
    for (auto& store : stores)
        store.reads = routesReaching(store.name);
    return stores;
}

std::string codeIndexPath(const base::DataLayout& layout) { return layout.support + "/" + std::string(codeindex::CodeIndexStore::kDefaultLocation); }

std::string imageLibraryDirectory(const base::DataLayout& layout) { return layout.support + "/ImageLibrary"; }

} // namespace kiv::brain
