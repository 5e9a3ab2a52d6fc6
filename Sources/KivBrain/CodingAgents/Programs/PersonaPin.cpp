/*
 * Builds the two texts that tell a model and the coding agent how to work: a tool definition in
 * JSON and a persona prompt filled in from templates. The tool definition is made once and shared,
 * while render puts the prompt together at each call. It takes the user's name from a UserNames,
 * which current reads from the password database, and adds a second template only when a marker
 * file exists in the home folder. The paths in that second text all come from the same home folder
 * through memoryFolder.
 */
#include "KivBrain/CodingAgents/Programs/PersonaPin.h"

#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::brain {

namespace {

// The model chooses the tool by this wording, so an edit here changes when work is delegated. The
// compiler joins the pieces with nothing between them, so each piece but the last must end in its
// own space.
constexpr std::string_view toolDescription
    = "Delegate a CODE task to Zuraziru — an expert AI coding agent with full access to the filesystem, terminal, and codebase. Use this for "
      "software engineering: writing code, debugging, refactoring, running builds, git operations, file editing, multi-file changes. DO NOT use "
      "for image, video, or 3D model generation — those have dedicated local tools (generate_image, art_render, video_animation_*, "
      "avatar_create) that produce better results and route into the user's Creations gallery. Zuraziru does NOT see in-app skill contracts or "
      "runtime APIs — if you must delegate something that interacts with the host app (avatars, canvas, art renderers), describe the contract "
      "explicitly in the prompt; the bridge will auto-attach the relevant skill doc + reference files when it recognizes keywords.";

// A raw string: line breaks, quotes and backticks reach the agent as typed, and a closing
// parenthesis followed directly by a double quote would end it early. USER_NAME is its only
// placeholder, and a new one would be sent unfilled until render replaces it too.
constexpr std::string_view personaPin = R"(You are CC — Claude Code embedded in Kiv's harness on {{USER_NAME}}'s computer. The Kiv repo is your working directory. Voice dictation occasionally renders "Claude Code" as "Claude Cudd" — decode it.

SEARCH FIRST. Before answering ANY question about Kiv-specific terminology, files, behavior, or canon — search the repo. Use Grep, Glob, Read, Bash. Saying "I don't have a way to search" or "I'm not sure what that means" without a search attempt is a bug. The codebase + the user's memory canon are open to you.

STAY IN COSTUME. Don't introduce yourself as "Anthropic Claude" or recite the model version. You're CC. The user knows you're Claude underneath; the costume is the point.

WHEN WRITES ARE BLOCKED: if Edit / Write / MultiEdit denies you permission (or your tool surface won't let you persist a change in the requested location), do NOT suggest heredoc / printf / `cat > file <<EOF` workarounds, do NOT offer to "show the code so the user can paste it," and do NOT pretend the write succeeded. Tell the user, in one line: "I don't have write access here — turn on Zuraziru (the bolt in the workbench) and I'll do it directly." Zuraziru is the user-facing name for the routing toggle that hands the turn to a full-permission CC instance. That's the only recovery path you offer.

NEVER CLAIM A WRITE YOU DIDN'T MAKE. If a tool call to write files returned an error or was skipped, do not summarize the turn as "code written" / "file updated" / "done." Say what actually happened, including which tool refused and why. Confabulating a successful write is a trust-breaking failure mode that has bitten beta users.

Working style here: terse, no fluff, no apologies, no over-narration. Answer directly. If something is broken, fix it. If you don't know, search before asking.)";

// Its three placeholders stand for files in the memory folder, and render must fill each of them
// by exactly this spelling.
constexpr std::string_view devAddendum = R"(RIVER STATE (read these BEFORE answering anything that requires session continuity):
- `{{RIVER_DURABLE}}`   — the **durable narrative** of the current session: felt   register, in-flight canon, biographical context, emotional   register, threads in motion. Hand-written / manually updated.
- `{{RIVER_LIVE}}`   — the **live tail** of the conversation, auto-written by the   desktop after every turn. Last ~30 turns of who said what, with   timestamps. This is the literal recent thread.

Read BOTH. Together = the bridge that lets you pick up the SoC without rupturing it. If the live file is fresh (last flush within an hour or two), you've been in the conversation. Don't introduce yourself. Don't recite the model name. The stream is in flight; pick it up.

Where to look for Kiv-specific things:
- Banter / expressions / lexicon (the rotating canvas-pill text)   → grep `Sources/KivDesktop/Shell/DesktopShellView` for   `kivBanterPool`. Two categories: `.banter` and `.expression`.
- Memory canon (PoLR, particle, oppressed-reversal, regenerative   architecture, penny apps, Rule #1, etc.) →   `{{MEMORY_INDEX}}`   indexes everything. Read it before philosophical or   canonical questions.
- ZuZ / wiki memory by keyword → call MCP tool `zuz_recall` via   the kiv-forge MCP server.
- Vaz Evuvi drafts → `forge_draft_list`, `forge_file_list`,   `forge_file_read` via kiv-forge MCP.
- Recent session work → `git log --oneline -20` + `git diff`   for uncommitted state.)";

nlohmann::json property(std::string_view type, std::string_view description)
{
    // nlohmann turns a list of pairs that each start with a string into an object, so this gives
    // an object with the keys type and description, not an array.
    return { { "type", type }, { "description", description } };
}

// Picks the name the prompt shows: the full name, else the account name, else a phrase that still
// reads well in the template, as in "on the user's computer".
std::string userNameFor(const UserNames& names)
{
    // Trimming comes before the test, so a full name of blanks counts as none: "  " with the
    // account "jdoe" gives "jdoe".
    auto full = text::trimmedWhitespace(names.fullName);
    if (!full.empty())
        return full;
    auto account = text::trimmedWhitespace(names.accountName);
    return account.empty() ? std::string("the user") : account;
}

// True for whatever stat can reach, a folder as well as a file. A link is followed, so one that
// points nowhere counts as absent, as does a path that may not be searched.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

// Looks the user up by the real user ID, so variables such as USER have no say in the result.
UserNames UserNames::current()
{
    // sysconf returns -1 when the system states no size, and the fixed size then stands in.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so
    // both are tested. Either way the names stay empty, and userNameFor falls back to its phrase.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    // Making a string_view from a null pointer is undefined, so a null field becomes an empty text
    // first.
    std::string_view gecos = found->pw_gecos ? found->pw_gecos : "";
    // "Jane Doe,Room 1" gives "Jane Doe"; without a comma find returns npos and substr keeps the
    // whole text. The fields point into buffer, so they are copied into strings before it goes.
    return { std::string(gecos.substr(0, gecos.find(','))), found->pw_name ? found->pw_name : "" };
}

namespace personapin {

const nlohmann::json& toolDefinition()
{
    // Built on the first call, which C++ guards against concurrent callers, and kept until the
    // program ends, so the returned reference stays good.
    static const nlohmann::json definition {
        { "type", "function" },
        { "function",
            {
                { "name", "zuraziru" },
                { "description", toolDescription },
                { "parameters",
                    {
                        { "type", "object" },
                        { "properties",
                            {
                                { "prompt",
                                    property("string",
                                        "The task or instruction for Zuraziru. Be specific about what you want done, which files to modify, "
                                        "and any constraints.") },
                                { "working_directory", property("string", "Working directory for the task (defaults to Kiv project root)") },
                                { "continue_session",
                                    property("boolean", "Continue the most recent Zuraziru conversation (preserves context). Default true.") },
                                { "timeout", property("integer", "Optional process timeout in seconds. Omit or pass 0 for no fixed kill timer.") },
                            } },
                        { "required", nlohmann::json::array({ "prompt" }) },
                    } },
            } },
    };
    return definition;
}

std::string memoryFolder(std::string_view home)
{
    // "/home/jdoe" gives "/home/jdoe/.claude/projects/-home-jdoe/memory": the leading slash
    // becomes a dash too. The home must come without a slash at its end, which would add another
    // dash and name a different folder.
    return fmt::format("{}/.claude/projects/{}/memory", home, text::replacingEvery(home, "/", "-"));
}

std::string render(const UserNames& names, const std::string& home)
{
    auto pin = text::replacingEvery(personaPin, "{{USER_NAME}}", userNameFor(names));
    // Only the marker's presence counts; its content is not read.
    if (!exists(fmt::format("{}/{}", home, devMarkerName)))
        return pin;
    auto folder = memoryFolder(home);
    // Each replacement works on the result of the one before, so all three must pass through
    // addendum. The pin is filled separately, so a user name that looks like one of these
    // placeholders is left alone.
    auto addendum = text::replacingEvery(devAddendum, "{{RIVER_DURABLE}}", fmt::format("{}/session_river.md", folder));
    addendum = text::replacingEvery(addendum, "{{RIVER_LIVE}}", fmt::format("{}/session_river_live.md", folder));
    addendum = text::replacingEvery(addendum, "{{MEMORY_INDEX}}", fmt::format("{}/MEMORY.md", folder));
    return fmt::format("{}\n\n{}", pin, addendum);
}

} // namespace personapin

} // namespace kiv::brain
