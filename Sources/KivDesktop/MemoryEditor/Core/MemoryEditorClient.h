#pragma once

#include "KivBase/Error.h"
#include "KivMemoryEditorCore/EditorRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The memory editor's operations on the vector memory. Each answers once,
// on the main thread; a failure names its cause and changes nothing.
class DiRArudirAzevizProtocol {
public:
    template <typename T>
    using Reply = std::function<void(Expected<T>)>;

    static constexpr int64_t kMaxPageSize = 500;

    virtual ~DiRArudirAzevizProtocol() = default;

    // Pages count from 1 (below reads as 1); the limit is held to 1…500; an
    // empty category is no filter.
    virtual void browse(int64_t page, int64_t limit, std::optional<std::string> category, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) = 0;
    // The same over the scrolls that name at least one entity, whatever
    // their category.
    virtual void browseNamingEntities(int64_t page, int64_t limit, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) = 0;
    // Best match first; a blank query answers [] without asking.
    virtual void search(std::string query, int64_t topK, Reply<std::vector<ZuZEditorEntry>> reply) = 0;
    // An error with the brain's own cause when it did not store the text:
    // the file another program holds, an empty text, an id it does not
    // hold, or the encoder that could not embed it.
    virtual void updateText(int64_t id, std::string text, Reply<void> reply) = 0;
    // Held to 0…1 before it is sent.
    virtual void updateImportance(int64_t id, double importance, Reply<void> reply) = 0;
    virtual void pin(int64_t id, Reply<void> reply) = 0;
    virtual void unpin(int64_t id, Reply<void> reply) = 0;
    virtual void remove(int64_t id, Reply<void> reply) = 0;
    virtual void removeBatch(std::vector<int64_t> ids, Reply<void> reply) = 0;
    virtual void stats(Reply<ZuZEditorStats> reply) = 0;
};

// The normalised paging of a browse request.
struct BrowsePaging {
    int64_t page;
    int64_t limit;
};
BrowsePaging normalisedPaging(int64_t page, int64_t limit);
double clampedImportance(double importance);

} // namespace kiv::memoryeditor
