/*
 * Holds the store's built-in tables and the lookup that ranks a catalogue description against
 * them. Each table is a function-local static, built the first time its function runs and returned
 * by const reference. Callers therefore share one copy, and code that runs during static
 * initialisation can use it without depending on the order in which source files are initialised.
 * The tables use the same module ids as keys but do not check each other, so an id may stand in
 * one and be absent from the next.
 */
#include "KivDesktop/VirUrodo/StoreCuration.h"

namespace kiv::desktop::mods {

using appkit::AppVisibility;

// The set has no ids, so filtering by it drops nothing and callers need no special case.
const std::set<std::string>& suppressedStoreModuleIDs()
{
    static const std::set<std::string> ids;
    return ids;
}

// A std::set orders its ids by text, so the order of the rows below does not affect iteration, and
// a repeated id would count once. Adding an id here gives it neither a visibility nor a
// description; those come from the tables below.
const std::set<std::string>& v1StoreCuration()
{
    static const std::set<std::string> ids {
        "ai.qavo.apps.webdesigner",
        "kiv.activity",
        "ai.qavo.apps.knowledge-wiki",
        "ai.qavo.apps.docs",
        "kiv.world",
        "kiv.rooms",
        "ai.qavo.apps.vovuvirodi",
        "ai.qavo.apps.sketch",
        "ai.qavo.apps.motion",
        "ai.qavo.apps.motion-designer",
        "ai.qavo.apps.animator",
        "kiv.kairos",
        "kiv.vododuveva",
    };
    return ids;
}

// Each curated id has a row here except ai.qavo.apps.webdesigner, whose visibility this table
// therefore leaves alone. Keep one row per id: of two rows with the same key the map would hold
// only one.
const std::map<std::string, AppVisibility>& v1StoreVisibilityOverrides()
{
    static const std::map<std::string, AppVisibility> overrides {
        { "ai.qavo.apps.docs", AppVisibility::comingSoon },
        { "kiv.rooms", AppVisibility::comingSoon },
        { "ai.qavo.apps.vovuvirodi", AppVisibility::isPublic },
        { "ai.qavo.apps.sketch", AppVisibility::comingSoon },
        { "ai.qavo.apps.motion", AppVisibility::comingSoon },
        { "ai.qavo.apps.motion-designer", AppVisibility::comingSoon },
        { "ai.qavo.apps.animator", AppVisibility::comingSoon },
        { "kiv.kairos", AppVisibility::comingSoon },
        { "kiv.world", AppVisibility::isPublic },
        { "kiv.activity", AppVisibility::isPublic },
        { "ai.qavo.apps.knowledge-wiki", AppVisibility::isPublic },
        { "kiv.vododuveva", AppVisibility::comingSoon },
    };
    return overrides;
}

// Covers more than the curation, for example kiv.settings. The gap runs the other way too:
// ai.qavo.apps.motion, ai.qavo.apps.animator and kiv.vododuveva are curated but have no row, so
// without catalogue text they get the fallback. Keys match whole, so the motion-designer row does
// not serve ai.qavo.apps.motion.
const std::map<std::string, std::string>& moduleDescriptions()
{
    // The web designer's sites go to the publish service's default domain.
    static const std::map<std::string, std::string> descriptions {
        { "kiv.settings", "App configuration and identity. Audio devices, voice, models, account, theme — every preference Kiv keeps about you lives here." },
        { "kiv.memory", "Duzoroz od Urevozadad. Your second brain. Every node, cluster, thread, and source — searchable, structured, yours. Kiv writes to it; you walk it." },
        { "kiv.virurodo", "Browse and install modules. Each module is a self-contained app that runs inside Kiv — built by you, by the team, or by another user." },
        { "kiv.agents", "The team of agents living inside Kiv. Pick personas, write custom system prompts, route the right work to the right agent." },
        { "kiv.rooms", "Group threads. Bring multiple agents into the same conversation and let them talk to each other and to you." },
        { "kiv.chats", "All your conversations with Kiv — searchable, branchable, with attachments, voice, and tool runs preserved alongside the text." },
        { "kiv.world", "World is the mesh surface for Kiv's sovereign collective intelligence: your computers and phone on a globe, the mesh's switch, and the panel of what each peer shares." },
        { "kiv.activity", "Live event feed of what Kiv is doing — tool calls, retrievals, model loads, background loops. The truth surface for the whole machine." },
        { "kiv.didodura", "Vaz Evuvi. Describe an app and Kiv writes the code, builds the bundle, and installs it. The path Kiv uses to build itself." },
        { "ai.qavo.apps.sketch", "Free-form drawing surface with pressure, layers, and quick AI edits. Hand it to an agent and ask for a redraw." },
        { "ai.qavo.apps.docs", "Long-form writing with an agent alongside. Outline, draft, polish — in your voice, not the model's." },
        { "ai.qavo.apps.canvas", "The full-screen agent stage. Speak to your avatar, watch her work, drop attachments straight into the conversation." },
        { "ai.qavo.apps.creations", "Gallery of everything Kiv has made for you — images, sketches, docs, modules. Sortable, taggable, exportable." },
        { "ai.qavo.apps.vovuvirodi", "Particle workspace. A field of particles to compose in, drawn live inside Kiv." },
        { "ai.qavo.apps.webdesigner", "Build and publish websites by talking to Kiv. Templates, edits, deploys — straight to pages.dev or your own domain." },
        { "ai.qavo.apps.knowledge-wiki", "Read-only browser of your ZuZ. Walk the clumps and clusters of what you know. The library card view of your second brain." },
        { "kiv.kairos", "Your time as an open field, not a calendar. Plot projects forward, see your captain's log behind. The roadmap a person plots their life across." },
        { "ai.qavo.apps.motion-designer", "Choreograph motion graphics by describing them. Camera moves, kinetic type, particle systems — generated, edited, and exported as real video." },
        { "ai.qavo.apps.vantiro-suite", "Brenn Osterwick's anamorphic-resolution toolkit. Divezode, Sculpture, Spawner, Avatar, 3D Trace, and Intersector under one roof — make vantiro from prompt to fabricated object." },
        { "ai.qavo.apps.vantiro", "Brenn Osterwick's vantiro generator — single-vantage anamorphic compositions that resolve into a recognizable image from one point in space." },
        { "ai.qavo.apps.halftone", "Anamorphic halftone — turns a source image into a field of dots tuned so the picture only resolves from a single vantage. Print, mount, walk to the spot." },
        { "ai.qavo.apps.sculpture", "Anamorphic sculpture — generates suspended-element forms that resolve into a target image from one viewing angle. Export to STL/OBJ/USDZ." },
        { "ai.qavo.apps.spawner", "Particle and field spawner — drop sources into 3D space, attach forces, and bake the result into a sculpture-ready point cloud." },
        { "ai.qavo.apps.avatar", "Custom anamorphic avatar maker. Generate a portrait that lives as a 3D form, viewable as a recognizable face from a single vantage." },
        { "ai.qavo.apps.zevud3e", "3D Trace — pulls structure out of a 2D image and projects it through space as a wireframe ready for fabrication." },
        { "ai.qavo.apps.intersector", "Intersector — composes multiple perceptual surfaces into one piece, finding the geometry that satisfies every vantage at once." },
    };
    return descriptions;
}

// Returns a copy the caller owns. For kiv.chats, a catalogue text of "Talk" gives "Talk", while an
// empty or absent one gives the table's text.
std::string moduleDescription(const std::string& id, const std::optional<std::string>& catalogueDescription)
{
    // The presence test must come first, because dereferencing an empty optional is undefined.
    // Only zero length counts as empty: a text of one space would be returned as it is.
    if (catalogueDescription && !catalogueDescription->empty())
        return *catalogueDescription;
    // Uses find() because operator[] is not available on a const map, and on a mutable one would
    // insert an empty text for each unknown id.
    if (auto found = moduleDescriptions().find(id); found != moduleDescriptions().end())
        return found->second;
    // A string_view does not convert to std::string implicitly, hence the explicit construction.
    return std::string(kFallbackModuleDescription);
}

} // namespace kiv::desktop::mods
