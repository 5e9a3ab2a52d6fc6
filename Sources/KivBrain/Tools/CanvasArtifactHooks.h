#pragma once

#include "KivCanvas/CanvasHistoryEntry.h"
#include "KivImageGen/CreationItem.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

class TurnRunner;

// A saved canvas history entry: the canvas's own record.
using CanvasHistoryEntry = canvas::CanvasHistoryEntry;

// What the indexer hands the semantic memory for one artifact.
struct ArtifactMemoryRecord {
    std::string text;
    std::string category;
    std::string source;
    double importance { 0 };
    std::vector<std::string> entities;
    std::chrono::system_clock::time_point timestamp;
};

// A non-image media artifact, as the creations list shows it.
using CanvasCreationItem = imagegen::CreationItem;

using CanvasEntryHook = std::function<void(const CanvasHistoryEntry&)>;

// The canvas's two hook slots. The canvas calls them once it has recorded an
// entry in its history (its file is written on the canvas's disk worker);
// setting a slot replaces the earlier function.
class CanvasHookSlots {
public:
    virtual ~CanvasHookSlots() = default;
    virtual void setArtifactIndexer(CanvasEntryHook hook) = 0;
    virtual void setCreationsHook(CanvasEntryHook hook) = 0;
};

// Where the hooks' outputs go: the semantic memory and the creations list.
// An empty slot drops the record, as a memory or list that is not there would.
struct CanvasHookSinks {
    std::function<void(const ArtifactMemoryRecord&)> addToMemory;
    std::function<void(const CanvasCreationItem&)> registerCreation;
};

ArtifactMemoryRecord artifactMemoryRecord(const CanvasHistoryEntry& entry);

// Nothing for an entry without a file, without a media type, or an image.
std::optional<CanvasCreationItem> canvasCreationItem(const CanvasHistoryEntry& entry);

// The indexer returns at once: the memory write runs on `background`, so the
// canvas never waits for embedding.
CanvasEntryHook makeArtifactIndexer(CanvasHookSinks sinks, std::shared_ptr<TurnRunner> background);
CanvasEntryHook makeCreationsHook(CanvasHookSinks sinks);

// Sets both hooks on the canvas.
void wireCanvasHooks(CanvasHookSlots& canvas, const CanvasHookSinks& sinks, std::shared_ptr<TurnRunner> background);

} // namespace kiv::brain
