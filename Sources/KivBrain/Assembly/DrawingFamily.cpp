#include "KivBrain/Assembly/DrawingFamily.h"

#include "KivArtDrawing/Viver.h"
#include "KivBrain/Assembly/ArtAssembly.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/MediaAssembly.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivCanvas/CanvasStore.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"

namespace kiv::brain {

ToolFamily makeDrawingFamily(const ArtFamilyInputs& inputs)
{
    const auto& media = inputs.media;
    const auto* canvas = inputs.canvas;
    auto& log = *inputs.shared.log;
    art::Viver::Dependencies dependencies;
    dependencies.engine = [images = media.images] { return images->engine(); };
    dependencies.library = [images = media.images] { return images->currentLibrary(); };
    dependencies.sam2 = [&media] { return media.makeSAM2Extractor(); };
    dependencies.toonCrafter = [&media] { return media.makeToonCrafter(); };
    dependencies.wan = [&media] { return media.makeWan(); };
    if (canvas && canvas->store && canvas->mainQueue)
        dependencies.show = [store = canvas->store, queue = canvas->mainQueue, list = std::weak_ptr(media.creations)](const std::string& title,
                                const std::string& page, const std::optional<std::string>& attachment,
                                const std::optional<std::string>& mediaType, const std::optional<imagelibrary::CreationItem>& listed) {
            queue->runAndWait([&] {
                // Listed first, so the canvas's creations hook finds the video listed and adds no second item.
                if (auto shown = list.lock(); shown && listed)
                    shown->registerItem(*listed);
                store->write(title, page, canvas::WriteMode::replace, attachment, mediaType);
            });
        };
    // A failed call's one line is the tool catalogue's; these are its detail.
    dependencies.log = [&log](std::string_view line) { log.emit(Severity::debug, line); };
    dependencies.sleep = inputs.options.drawingRetryWait;
    auto viver = std::make_shared<art::Viver>(std::move(dependencies));
    ToolFamily family;
    for (auto name : art::Viver::toolNames)
        family.toolNames.emplace_back(name);
    family.definition = [](const std::string& name) { return art::Viver::definition(name); };
    family.execute = [viver](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
        return viver->execute(name, nlohmann::json(args), TurnStopScope::current());
    };
    return family;
}

} // namespace kiv::brain
