/*
 * Offers claim detection, reply filtering and the capability boundary as free functions over one
 * shared detector. Detection and filtering are passed straight to that detector, while the
 * boundary is put together from a table of capability rows and the full constitution text.
 * Findings from detection are meant to be handed on to the note function, which gives the note to
 * a sink on the caller's own thread.
 */
#include "KivConfabulation/ConfabulationGuard.h"

#include "KivConfabulation/CapabilityBoundary.h"
#include "KivConfabulation/GuardTexts.h"

namespace kiv::confabulation::confabulationguard {

namespace {

const ClaimDetector& detector()
{
    // Built on the first call, with initialisation that is safe between threads. The null reporter
    // means patterns that fail to compile are left out without a message.
    static const ClaimDetector instance(compileClaimRows(nullptr));
    return instance;
}

constexpr std::string_view kAvatarLine = "Avatar: author + mutate your own audio-reactive Three.js avatar. Call "
                                         "read_skill(name='audio-reactive-avatar') FIRST so you have the contract, then "
                                         "avatar_create / avatar_modify. The user sees the avatar live.";
constexpr std::string_view kArtLine = "Generative art: render p5.js / SVG / shader sketches into the canvas + Creations "
                                      "gallery via art_render and art_iterate.";
constexpr std::string_view kVideoAnimationLine = "Video animation: stylize, ebsynth, multi-keyframe — full video_animation_* family.";
constexpr std::string_view kCodeDelegationLine = "Code delegation: zuraziru runs the terminal coder locally against the user's "
                                                 "existing subscription (free tokens). Use for software-engineering work — NOT "
                                                 "for image/video/3D/avatar generation.";

// These rows belong to this guard alone; the other rows in the table below are shared ones from
// the capability namespace.
const capability::CapabilityRow kAvatar { { "avatar_create", "avatar_modify" }, kAvatarLine };
const capability::CapabilityRow kArt { { "art_render", "art_iterate" }, kArtLine };
const capability::CapabilityRow kVideoAnimation { { "video_extract_frames", "video_stylize_frame" }, kVideoAnimationLine };
const capability::CapabilityRow kCodeDelegation { { "zuraziru" }, kCodeDelegationLine };

// Holds only addresses, so the shared rows need not be constructed yet when this table is
// initialised. A new local row takes effect only once it is listed here.
const capability::CapabilityRow* const kRows[] = {
    &capability::web, &capability::files, &capability::system, &capability::code, &capability::zen,
    &capability::images, &capability::vision, &capability::memory, &capability::meshKiv, &capability::audio,
    &capability::video, &kAvatar, &kArt, &kVideoAnimation, &kCodeDelegation,
};

} // namespace

std::vector<Confabulation> detect(std::string_view responseText, const ToolSet& toolCallsMade)
{
    return detector().detect(responseText, toolCallsMade);
}

bool containsConfabulation(std::string_view responseText, const ToolSet& toolCallsMade)
{
    return !detect(responseText, toolCallsMade).empty();
}

FilteredReply filterBeforeDelivery(std::string_view responseText, const ToolSet& toolCallsMade)
{
    return detector().filterBeforeDelivery(responseText, toolCallsMade);
}

bool containsBannedPhrases(std::string_view responseText, const ToolSet& toolCallsMade)
{
    // The qualifier is needed: an unqualified call would find this very function first and recurse
    // without end.
    return confabulation::containsBannedPhrases(responseText, toolCallsMade);
}

std::span<const text::PatternSource> streamingStripPatterns() { return texts::streamingStripPatterns(); }

std::optional<std::string> logAndLearn(const std::vector<Confabulation>& findings, std::string_view agentID, const NoteSink& sink)
{
    // Stops before the note is built and the sink called, so a sink never receives a note that
    // names no claim.
    if (findings.empty())
        return std::nullopt;
    std::string note = confabulationNote(findings, agentID);
    // An empty std::function throws when called, hence the test. The sink runs to its end before
    // the note is returned, and an exception from it reaches the caller.
    if (sink)
        sink(std::string(agentID), note);
    return note;
}

std::string capabilityBoundary(const ToolSet& availableTools, int /*accessLevel*/)
{
    return capability::build(availableTools, kRows, texts::fullConstitutionTail());
}

const ToolSet& pointPersonToolSet() { return texts::pointPersonToolSet(); }

// Compares the whole sets: the point-person tools plus one more, or minus one, do not count.
bool isPointPersonToolSet(const ToolSet& tools) { return tools == texts::pointPersonToolSet(); }

std::string_view pointPersonBoundary() { return texts::pointPersonBoundary; }

} // namespace kiv::confabulation::confabulationguard
