// Showing work while it is made: numbered creative stages with their
// timeline, and a live SVG drawing rebuilt from each fragment.

#include "KivCanvas/CanvasStore.h"

#include <fmt/format.h>

namespace kiv::canvas {

namespace {

std::string pageWithFragment(std::string_view page, std::string_view fragment)
{
    auto filled = fmt::format("<div id=\"svg-container\">{}</div>", fragment);
    std::string shown;
    std::size_t from = 0;
    // The search continues in the page after each placeholder, not in the text built so far, so a
    // fragment that itself contains the placeholder is not expanded again. A page without one
    // comes back unchanged.
    for (auto at = page.find(CanvasStore::streamPlaceholder); at != std::string_view::npos;
         at = page.find(CanvasStore::streamPlaceholder, from)) {
        shown.append(page.substr(from, at - from)).append(filled);
        from = at + CanvasStore::streamPlaceholder.size();
    }
    shown.append(page.substr(from));
    return shown;
}

} // namespace

std::string CanvasStore::stageName(std::int64_t stage)
{
    // Index 0 is left out of the named stages: 0 gives "Stage 0", and negative numbers or numbers
    // past the table read the same way.
    if (stage >= 1 && stage < static_cast<std::int64_t>(stageNames.size()))
        return std::string(stageNames[static_cast<std::size_t>(stage)]);
    return fmt::format("Stage {}", stage);
}

void CanvasStore::writeStage(std::string newTitle, std::string stageContent, std::int64_t stage)
{
    if (refusesContent(stageContent.size(), "a stage"))
        return;
    auto name = stageName(stage);
    title.set(std::move(newTitle));
    isStreaming.set(true);
    currentStage.set(stage);
    currentStageName.set(name);
    isLoading.set(false);
    content.set(stageContent);
    // Last use of name and stageContent, hence the moves. Sending the same content twice in a row
    // still adds a timeline step, though saveSnapshot then adds no second history entry.
    processTimeline.change([&](auto& timeline) { timeline.push_back({ Uuid::random(), stage, std::move(name), now(), std::move(stageContent) }); });
    saveSnapshot(m_activeAgentID);
    present();
}

void CanvasStore::resetCreativeProcess()
{
    isStreaming.set(false);
    currentStage.set(0);
    currentStageName.set("");
    processTimeline.set({});
}

void CanvasStore::streamInlineSVGStart(std::string newTitle, std::string fragment)
{
    if (refusesFragment(fragment.size()))
        return;
    title.set(std::move(newTitle));
    // The wrapper has to be set before showStreamFragment, which dereferences it.
    streamingHTMLWrapper.set(std::string(streamPage));
    showStreamFragment(std::move(fragment));
    isLoading.set(false);
    isStreaming.set(true);
    present();
}

void CanvasStore::streamInlineSVG(std::string fragment)
{
    // Without an open stream there is no wrapper to fill, and the fragment is dropped silently.
    if (!streamingHTMLWrapper.get())
        return;
    if (refusesFragment(fragment.size()))
        return;
    showStreamFragment(std::move(fragment));
}

bool CanvasStore::refusesFragment(std::size_t bytes) const
{
    // A fragment of exactly the limit is accepted.
    if (bytes <= kMaxSVGFragmentBytes)
        return false;
    log(fmt::format("[CanvasStore] ignored an SVG fragment of {} bytes; fragments are limited to {} bytes", bytes, kMaxSVGFragmentBytes));
    return true;
}

void CanvasStore::showStreamFragment(std::string fragment)
{
    // Built before the fragment is moved away. Each call starts from the untouched wrapper page,
    // so a fragment replaces the previous one instead of adding to it.
    auto shown = pageWithFragment(*streamingHTMLWrapper.get(), fragment);
    streamingSVGFragment.set(std::move(fragment));
    content.set(std::move(shown));
}

void CanvasStore::finalizeInlineSVG(std::string newTitle, std::string finalContent)
{
    // A refusal leaves the stream open, so a smaller final version can still be sent.
    if (refusesContent(finalContent.size(), "a finished drawing"))
        return;
    streamingSVGFragment.set(std::nullopt);
    streamingHTMLWrapper.set(std::nullopt);
    title.set(std::move(newTitle));
    content.set(std::move(finalContent));
    isStreaming.set(false);
    isLoading.set(false);
    present();
    // Comes after title and content are set, because the snapshot reads both from the store.
    saveSnapshot(m_activeAgentID);
}

void CanvasStore::clearInlineSVGStream()
{
    streamingSVGFragment.set(std::nullopt);
    streamingHTMLWrapper.set(std::nullopt);
    if (isStreaming.get())
        isStreaming.set(false);
}

bool CanvasStore::isStreamingInlineSVG() const
{
    return streamingSVGFragment->has_value() && streamingHTMLWrapper->has_value();
}

} // namespace kiv::canvas
