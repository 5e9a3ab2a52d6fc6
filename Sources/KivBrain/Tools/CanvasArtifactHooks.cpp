/*
 * Turns a recorded canvas entry into a text record for the semantic memory and, for non-image
 * media with a file, an item for the creations list. Two converters build these values from the
 * entry alone, and each hook maker wraps one of them in a closure that owns its sink. The memory
 * closure hands its write to the background runner, while the creations closure calls its sink
 * directly on the calling thread.
 */
#include "KivBrain/Tools/CanvasArtifactHooks.h"

#include "KivBrain/TurnRunner.h"

namespace kiv::brain {

namespace {

constexpr double artifactImportance = 0.7;
constexpr std::string_view partSeparator = " — ";

bool present(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

// Empty parts are left out with their separator: title "Song" with only the prompt "calm" gives
// "Artifact: Song — Prompt: calm".
std::string artifactSummary(const CanvasHistoryEntry& entry)
{
    std::string summary = "Artifact: " + entry.title;
    auto add = [&summary](std::string_view label, const std::string& text) {
        summary += std::string(partSeparator) + std::string(label) + text;
    };
    if (auto preview = entry.contentPreview(); !preview.empty())
        add("Preview: ", preview);
    if (present(entry.prompt))
        add("Prompt: ", *entry.prompt);
    if (present(entry.notes))
        add("Note: ", *entry.notes);
    return summary;
}

std::string backendOf(const std::string& content)
{
    // The first match wins, so content naming both backends yields "Suno"; the match is
    // case-sensitive, and content naming neither yields an empty string.
    if (content.find("Suno") != std::string::npos)
        return "Suno";
    if (content.find("ACE-Step") != std::string::npos)
        return "ACE-Step (local)";
    return {};
}

} // namespace

ArtifactMemoryRecord artifactMemoryRecord(const CanvasHistoryEntry& entry)
{
    return {
        artifactSummary(entry),
        "artifact",
        "canvas",
        artifactImportance,
        {
            "artifact_id:" + entry.id.text(),
            "artifact_type:canvas",
            "artifact_version:" + std::to_string(entry.version.value_or(1)),
            "created_by_agent:" + entry.agentID.value_or("unknown"),
        },
        entry.timestamp,
    };
}

std::optional<CanvasCreationItem> canvasCreationItem(const CanvasHistoryEntry& entry)
{
    // An empty path counts as no file, and the media type is tested for presence before its prefix
    // is read.
    if (!present(entry.attachmentPath) || !entry.mediaType || entry.mediaType->starts_with("image/"))
        return std::nullopt;
    CanvasCreationItem item;
    item.id = entry.id.text();
    item.title = entry.title;
    item.filePath = *entry.attachmentPath;
    item.backend = backendOf(entry.content);
    item.createdAt = entry.timestamp;
    item.mediaType = *entry.mediaType;
    item.prompt = entry.prompt;
    return item;
}

CanvasEntryHook makeArtifactIndexer(CanvasHookSinks sinks, std::shared_ptr<TurnRunner> background)
{
    return [addToMemory = std::move(sinks.addToMemory), background = std::move(background)](const CanvasHistoryEntry& entry) {
        if (!addToMemory || !background)
            return;
        // The record is built here, before the spawn, because the task may run after the entry
        // reference has ended; the task owns its copies of record and sink.
        background->spawn([addToMemory, record = artifactMemoryRecord(entry)](std::stop_token) { addToMemory(record); });
    };
}

CanvasEntryHook makeCreationsHook(CanvasHookSinks sinks)
{
    return [registerCreation = std::move(sinks.registerCreation)](const CanvasHistoryEntry& entry) {
        if (!registerCreation)
            return;
        if (auto item = canvasCreationItem(entry))
            registerCreation(*item);
    };
}

void wireCanvasHooks(CanvasHookSlots& canvas, const CanvasHookSinks& sinks, std::shared_ptr<TurnRunner> background)
{
    // Each maker takes the sinks by value and moves from its own copy, so the second call still
    // finds them whole.
    canvas.setArtifactIndexer(makeArtifactIndexer(sinks, std::move(background)));
    canvas.setCreationsHook(makeCreationsHook(sinks));
}

} // namespace kiv::brain
