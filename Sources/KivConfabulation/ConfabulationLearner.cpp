/*
 * Connects claim detection to logging and to a callback that receives notes about agents. The
 * guard logs each finding on the calling thread, then posts a single note to the learner's queue.
 * The learner's worker thread takes notes from that queue and passes each to the callback
 * registered at that moment. A mutex protects the callback, which may be replaced while the worker
 * runs.
 */
#include "KivConfabulation/ConfabulationLearner.h"

#include "KivConfabulation/CapabilityBoundary.h"
#include "KivConfabulation/ClaimDetector.h"
#include "KivConfabulation/GuardTexts.h"
#include "KivBase/KIVLog.h"

namespace kiv::confabulation::learning {

namespace {

constexpr std::string_view kLogSubsystem = "ConfabulationGuard";

void reportCompileFailure(std::string_view pattern)
{
    base::KIVLog::error("failed to compile pattern: " + std::string(pattern), kLogSubsystem);
}

const ClaimDetector& detector()
{
    // The table is compiled once, on the first detection, so a pattern that fails is logged then
    // and not again for each reply.
    static const ClaimDetector instance(compileClaimRows(reportCompileFailure));
    return instance;
}

const capability::CapabilityRow kAvatars { { "avatar_create", "avatar_modify" },
    "Avatars: create and edit audio-reactive Three.js avatars (call avatar_create / avatar_modify — never narrate)" };
const capability::CapabilityRow kSculptures { { "sculpture_create", "sculpture_modify", "sculpture_from_poses" },
    "Sculptures: create and edit volumetric stacked-silhouette sculptures. PREFER sculpture_from_poses (you only emit "
    "per-frame poses; the runtime owns silhouette/lighting/orbit/export) over sculpture_create (you write the entire "
    "Three.js scene). Never narrate." };
const capability::CapabilityRow kArt { { "art_render", "art_iterate" },
    "Generative art: render p5.js / SVG / shader sketches (call art_render / art_iterate)" };
const capability::CapabilityRow kMusic { { "generate_music" }, "Music: generate songs from a prompt (call generate_music)" };

// Has its own avatar, art, sculpture and music rows, so a change to the local rows of the other
// guard does not reach this one.
const capability::CapabilityRow* const kRows[] = {
    &capability::web, &capability::files, &capability::system, &capability::code, &capability::zen,
    &capability::images, &capability::vision, &capability::memory, &capability::meshKIV, &capability::audio,
    &capability::video, &kAvatars, &kSculptures, &kArt, &kMusic,
};

} // namespace

// The worker uses the queue, the mutex and the callback as soon as it starts. It is therefore
// declared last in the class, which makes it the last member to be constructed; moving it up would
// let it touch members that do not exist yet.
ConfabulationLearner::ConfabulationLearner()
    : m_worker([this](std::stop_token stop) {
        while (std::optional<Note> next = m_queue.pop(stop))
            emit(next->agentID, next->note);
    })
{
}

ConfabulationLearner::~ConfabulationLearner()
{
    // Closes the queue before the members go. The worker, as the last member, is destroyed first,
    // and its jthread destructor requests a stop and joins while the queue and mutex still exist.
    // A callback still running holds up destruction until it returns.
    m_queue.close();
}

void ConfabulationLearner::registerCallback(LearnerCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

// May run on the worker and on a direct caller's thread at once, so a callback has to cope with
// overlapping calls.
void ConfabulationLearner::emit(const std::string& agentID, const std::string& note)
{
    LearnerCallback callback;
    {
        std::lock_guard lock(m_mutex);
        // The copy lets the call happen outside the lock, so a callback can itself call
        // registerCallback without deadlocking. It also means that a replaced callback may still
        // be running after registerCallback returns, so whatever it refers to must live that long.
        callback = m_callback;
    }
    if (callback)
        callback(agentID, note);
}

void ConfabulationLearner::post(std::string agentID, std::string note)
{
    m_queue.push({ std::move(agentID), std::move(note) });
}

std::vector<Confabulation> ConfabulationGuard::detect(std::string_view responseText, const ToolSet& toolCallsMade)
{
    return detector().detect(responseText, toolCallsMade);
}

void ConfabulationGuard::logAndLearn(const std::vector<Confabulation>& findings, std::string_view agentID) const
{
    if (findings.empty())
        return;
    for (const Confabulation& finding : findings)
        base::KIVLog::warn("Confabulation [" + std::string(agentID) + "]: \"" + finding.claimedAction + "\" — "
                + finding.patternDescription + " [" + std::string(rawValue(finding.severity)) + "]",
            kLogSubsystem);
    // However many findings there are, only one note is posted. The learner is held by reference
    // and must outlive this guard.
    m_learner.post(std::string(agentID), confabulationNote(findings, agentID));
}

std::string ConfabulationGuard::capabilityBoundary(const ToolSet& availableTools, int /*accessLevel*/)
{
    return capability::build(availableTools, kRows, texts::compactConstitutionTail());
}

} // namespace kiv::confabulation::learning
