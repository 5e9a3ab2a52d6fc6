#include "KivBrain/Assembly/StoreCatalogue.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivCodeIndex/CodeIndexStore.h"
#include "KivConversation/ConversationError.h"
#include "KivConversation/StorePaths.h"
#include "KivImageLibrary/ImageLibrary.h"

namespace kiv::brain {

std::vector<StoreFileEntry> storeCatalogue(const base::DataLayout& layout)
{
    const auto& data = layout.data;
    return {
        { "vectors.db", data + "/memory/vectors.db", {}, true },
        { "zuz.db", layout.zuzDatabase(), {}, true },
        { "entity_graph.db", layout.entityGraphDatabase(), {}, true },
        { "memory.db", data + "/memory.db", {}, true },
        { "mentions.db", layout.mentionsDatabase(), {}, true },
        { "stream.db", data + "/memory/stream.db", {}, true },
        { conversation::ConversationStoreNames::kDatabaseName, conversation::StorePaths::under(data).dbPath,
            { "GET /v1/conversation/count" }, false, true },
        { "foreman.db", layout.foremanDatabase(), { "GET /v1/foreman/tasks", "GET /v1/foreman/stats", "GET /v1/foreman/tasks/1" } },
        { "usage.db", layout.usageDatabase(), {} },
        { std::string(autonomy::research::ResearchProposalStore::kDefaultFileName),
            data + "/" + std::string(autonomy::research::ResearchProposalStore::kDefaultFileName), {} },
        { std::string(imagelibrary::ImageLibrary::kDatabaseName), imageLibraryDirectory(layout) + "/" + std::string(imagelibrary::ImageLibrary::kDatabaseName), {} },
        { .name = std::string(codeindex::CodeIndexStore::kDefaultLocation), .path = codeIndexPath(layout), .reads = {}, .memory = false, .setsDamageAside = false, .rebuilt = true },
    };
}

std::string codeIndexPath(const base::DataLayout& layout) { return layout.support + "/" + std::string(codeindex::CodeIndexStore::kDefaultLocation); }

std::string imageLibraryDirectory(const base::DataLayout& layout) { return layout.support + "/ImageLibrary"; }

} // namespace kiv::brain
