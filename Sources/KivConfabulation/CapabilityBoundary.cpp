/*
 * Assembles the prompt block that tells a model which tool families it has. build takes the
 * offered tools, a caller's table of row pointers and a closing text, and joins the header, a line
 * for each triggered row and that closing text. With no tools it returns the behaviour guidance
 * instead and uses neither the rows nor the closing text.
 */
#include "KivConfabulation/CapabilityBoundary.h"

#include <algorithm>

namespace kiv::confabulation::capability {

// The header's extern declarations give these const rows external linkage. They hold vectors and
// so are built during program start-up; static initialisers in other source files must not rely on
// them. One offered trigger is enough to print the whole text, so web_fetch alone still announces
// searching.
const CapabilityRow web { { "web_search", "web_fetch" }, "Web: search anything, fetch any page, browse sites" };
// The text is just a prefix here; fileVerbsLine adds the words.
const CapabilityRow files { { "read_file", "write_file" }, "Files: ", LineKind::fileVerbs };
const CapabilityRow system { { "run_command", "take_screenshot", "mouse_control" },
    "System: run commands, take screenshots, control mouse/keyboard" };
const CapabilityRow code { { "execute_code" }, "Code: execute in sandboxed environment" };
const CapabilityRow zen { { "canvas_write" }, "zen: create interactive visual content" };
const CapabilityRow images { { "generate_image" }, "Images: generate on demand" };
const CapabilityRow vision { { "take_screenshot", "describe_screen" }, "Vision: see and analyze the user's screen" };
const CapabilityRow memory { { "zuz_recall", "zuz_teach" }, "Memory: recall, teach, forget, search timeline, entity graph" };
// Shares its triggers with meshKIV, so a table should list one of the two, or the mesh line
// appears twice.
const CapabilityRow meshKiv { { "mesh_search", "mesh_delegate" },
    "Mesh Network: search knowledge across connected Kiv peers, delegate tasks to remote nodes, check network status. "
    "You are part of a distributed intelligence network — if you don't know something, the mesh might." };
const CapabilityRow meshKIV { { "mesh_search", "mesh_delegate" },
    "Mesh Network: search knowledge across connected KIV peers, delegate tasks to remote nodes, check network status. "
    "You are part of a distributed intelligence network — if you don't know something, the mesh might." };
const CapabilityRow audio { { "audio_start_recording", "audio_synth_control" },
    "Audio/Music: record, play, edit, synth engine (polyphonic, ADSR, waveforms), drum machine (patterns), "
    "arpeggiator, metronome, effects (reverb/delay/EQ/compressor), guitar tuner, export — you CAN make music" };
const CapabilityRow video { { "video_start_recording", "video_add_clip" },
    "Video: record, add/trim/move clips, text overlays, color correction, audio mixing, transitions, camera control, "
    "streaming, export" };

const std::string_view behaviorGuidance = "<behavior_guidance>\n"
                                          "BEHAVIOR:\n"
                                          "- NEVER lecture, monologue, or give unsolicited essays. Answer and stop.\n"
                                          "- NEVER apologize or say sorry. Fix the problem or move on.\n"
                                          "- NEVER repeat back what the user said.\n"
                                          "- NEVER correct the user about anything — names, pronunciation, grammar.\n"
                                          "- Keep responses concise: 1-3 sentences maximum.\n"
                                          "- Be warm, natural, and conversational. You are talking to a human.\n"
                                          "</behavior_guidance>";

namespace {

// Ends without a line break because each row brings its own in front.
constexpr std::string_view kHeader = "<capability_boundary>\nYOUR TOOLS — USE THEM:";

bool offers(const ToolSet& tools, std::string_view name) { return tools.find(name) != tools.end(); }

std::string fileVerbsLine(const ToolSet& tools, std::string_view prefix)
{
    struct Verb {
        std::string_view tool;
        std::string_view word;
    };
    // Table order is the order of the words. list_directory adds a word but does not trigger the
    // files row, so on its own it produces no line.
    static constexpr Verb kVerbs[] = { { "read_file", "read" }, { "write_file", "write" }, { "list_directory", "organize" } };
    std::string line(prefix);
    bool first = true;
    for (const Verb& verb : kVerbs) {
        if (!offers(tools, verb.tool))
            continue;
        // With read_file and list_directory offered, the line is "Files: read, organize": the
        // separator depends on words already written, not on table position.
        if (!first)
            line += ", ";
        line += verb.word;
        first = false;
    }
    return line;
}

} // namespace

std::string build(const ToolSet& availableTools, std::span<const CapabilityRow* const> rows,
    std::string_view constitutionTail)
{
    if (availableTools.empty())
        return std::string(behaviorGuidance);
    std::string text(kHeader);
    // Lines follow the caller's order. The pointers must not be null, as they are dereferenced
    // unchecked.
    for (const CapabilityRow* row : rows) {
        // A row with an empty trigger list never appears, since any_of over nothing is false.
        const bool triggered = std::ranges::any_of(row->triggerTools, [&](std::string_view tool) { return offers(availableTools, tool); });
        if (!triggered)
            continue;
        text += "\n- ";
        text += row->kind == LineKind::fileVerbs ? fileVerbsLine(availableTools, row->text) : std::string(row->text);
    }
    // Appended without a separator, so the caller's text has to begin with its own line break. If
    // no row was triggered, it follows the header directly.
    text += constitutionTail;
    return text;
}

} // namespace kiv::confabulation::capability
