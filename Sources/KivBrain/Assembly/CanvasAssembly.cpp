#include "KivBrain/Assembly/CanvasAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivCanvas/CanvasStore.h"

namespace kiv::brain {

namespace {

// Installs the hooks on the store from the store's own thread, replacing
// what was there.
class CanvasStoreHookSlots final : public CanvasHookSlots {
public:
    CanvasStoreHookSlots(std::shared_ptr<canvas::CanvasStore> store, std::shared_ptr<MainQueue> mainQueue)
        : m_store(std::move(store))
        , m_mainQueue(std::move(mainQueue))
    {
    }

    void setArtifactIndexer(CanvasEntryHook hook) override
    {
        m_mainQueue->post([store = m_store, hook = std::move(hook)]() mutable { store->artifactIndexer = std::move(hook); });
    }

    void setCreationsHook(CanvasEntryHook hook) override
    {
        m_mainQueue->post([store = m_store, hook = std::move(hook)]() mutable { store->creationsHook = std::move(hook); });
    }

private:
    std::shared_ptr<canvas::CanvasStore> m_store;
    std::shared_ptr<MainQueue> m_mainQueue;
};

Severity severityOfStoreLine(std::string_view line)
{
    bool trouble = line.find("failed") != std::string_view::npos || line.find("skipping") != std::string_view::npos
        || line.find("ignored") != std::string_view::npos || line.find("refused") != std::string_view::npos;
    if (trouble)
        return Severity::warn;
    return canvas::isBookkeepingLine(line) ? Severity::debug : Severity::info;
}

// Opened here, before any task can reach it, and used only on the main
// queue from then on; write requests posted anywhere in the program reach it
// there.
std::shared_ptr<canvas::CanvasStore> openStore(BrainShared& shared, MainQueue& mainQueue)
{
    canvas::CanvasStore::Options options;
    options.persistence.log = [log = shared.log](std::string_view line) { log->emit(severityOfStoreLine(line), line); };
    options.mainQueue = &mainQueue;
    options.center = shared.notifications;
    return std::make_shared<canvas::CanvasStore>(shared.layout.data, std::move(options));
}

} // namespace

CanvasAssembly::CanvasAssembly(BrainShared& shared, const BrainOptions& options)
    : mainQueue(options.mainQueue ? options.mainQueue : std::make_shared<ThreadMainQueue>())
    , store(options.canvasStore ? options.canvasStore : openStore(shared, *mainQueue))
    , hooks(options.canvas ? options.canvas : std::make_shared<CanvasStoreHookSlots>(store, mainQueue))
{
}

CanvasAssembly::~CanvasAssembly() = default;

} // namespace kiv::brain
