/*
 * Turns the arguments after the program's name into either a mode to run in or a refusal carrying
 * a finished message, and supplies the help and version texts. The parser reads from left to right
 * and consults two sets of names: Kiv's own options, which choose the mode, and the toolkit's,
 * which are checked and stepped over. Nothing is removed or rewritten, so the launcher can hand
 * the untouched argv on to the desktop, where Qt reads its options again. The functions keep no
 * state between calls and print nothing; the launcher picks the stream and the exit status.
 */
#include "ProgramCommandLine.h"

#include <algorithm>
#include <array>

namespace kiv::program {

namespace {

// Pairs an option's exact spelling, dashes included, with the mode it selects. Two spellings of
// one option are two entries with the same mode.
struct OwnOption {
    std::string_view name;
    ProgramMode mode;
};

// These match as whole words with their dashes, unlike Qt's names below: "-migrate" is not found
// here, is no Qt name either, and so is refused. An option added here also needs its line in
// helpText, which is written by hand.
constexpr std::array<OwnOption, 4> ownOptions { {
    { "--migrate", ProgramMode::migrate },
    { "--help", ProgramMode::help },
    { "-h", ProgramMode::help },
    { "--version", ProgramMode::version },
} };

// The options QGuiApplication and QApplication read from the command line,
// as their documentation lists them; Qt takes them with one dash or two.
constexpr std::array<std::string_view, 12> qtOptionsWithValue { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet" };
// Flags stand alone, so the argument after one is judged by itself: in "-reverse notes", "notes"
// is refused. A name placed in the wrong one of these two lists would make the parser swallow or
// reject its neighbour.
constexpr std::array<std::string_view, 5> qtFlags { "reverse", "widgetcount", "nograb", "dograb", "sync" };
// Compared as a prefix, since the value is attached after the equals sign. The argument that
// follows is therefore not skipped.
constexpr std::string_view qtDebuggerOption = "qmljsdebugger=";

// Expects an argument that begins with a dash; on an empty one, substr(1) would throw. At most two
// dashes go, so "-style" and "--style" both give "style", while "---style" gives "-style" and
// matches nothing.
std::string_view withoutDashes(std::string_view argument)
{
    if (argument.starts_with("--"))
        return argument.substr(2);
    return argument.substr(1);
}

// Takes either list of names, whatever its length, as a copy. The iterators stay inside the call
// and just the answer leaves it.
bool isIn(auto list, std::string_view name)
{
    return std::ranges::find(list, name) != list.end();
}

// Copies the argument into the result, so the refusal does not depend on the caller's views. A
// leading dash decides the wording: "-x" is an unknown option, "notes" an unexpected argument.
RefusedArgument refused(std::string_view argument)
{
    const bool isOption = argument.starts_with('-');
    return { std::string(argument),
        "Kiv: " + std::string(isOption ? "unknown option " : "unexpected argument ") + "'" + std::string(argument)
            + "'; `Kiv --help` lists what Kiv takes." };
}

} // namespace

// The first argument that settles the matter ends the reading. "--help --bogus" gives help, but
// "--bogus --help" is refused because the bad argument comes first.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments)
{
    // Stays in force when there are no arguments, or just the toolkit's.
    ProgramMode mode = ProgramMode::run;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        auto own = std::ranges::find(ownOptions, argument, &OwnOption::name);
        if (own != ownOptions.end()) {
            // Help and version answer whatever else is asked.
            if (own->mode == ProgramMode::help || own->mode == ProgramMode::version)
                return own->mode;
            // Reading goes on after this, so a later argument can still change the outcome:
            // "--migrate --version" gives the version, and "--migrate notes" is refused.
            mode = own->mode;
            continue;
        }
        // Must come before the dashes are taken off: it also catches the empty argument, and a
        // bare "-" or "--", which would leave an empty name.
        if (!argument.starts_with('-') || argument == "-" || argument == "--")
            return refused(argument);
        const std::string_view name = withoutDashes(argument);
        if (name.starts_with(qtDebuggerOption) || isIn(qtFlags, name))
            continue;
        if (!isIn(qtOptionsWithValue, name))
            return refused(argument);
        if (index + 1 == arguments.size())
            return RefusedArgument { std::string(argument), "Kiv: the option '" + std::string(argument) + "' needs a value; `Kiv --help` lists what Kiv takes." };
        // Steps over the value without looking at it, so in "-platform --help" the second word is
        // the platform's value and no help is asked for. With "-style fusion --version", index
        // goes from 0 to 1 here and the loop moves it to 2.
        ++index;
    }
    return mode;
}

std::string helpText()
{
    return "Usage: Kiv [--migrate | --help | --version]\n"
           "\n"
           "Kiv, a personal AI workspace: the desktop window with its brain and gateway inside,\n"
           "or, without a display (or with KIV_HEADLESS=1), the brain alone until SIGINT or SIGTERM.\n"
           "\n"
           "Options:\n"
           "  --migrate     import the earlier product's memory databases into Kiv's memory, then exit\n"
           "  -h, --help    print this help and exit\n"
           "  --version     print the version and exit\n"
           "  Qt's own options (-platform, -style, -reverse, ...) are passed to the toolkit.\n"
           "\n"
           "Environment:\n"
           "  KIV_DATA_DIR                       the data folder (default: $XDG_DATA_HOME/ai.qavo.Kiv)\n"
           "  KIV_PORT                           the gateway's port (default: 1984, or the one set in Settings > General;\n"
           "                                     0 takes any free one)\n"
           "  KIV_BIND_HOST                      the address the gateway listens on (default: every interface;\n"
           "                                     127.0.0.1 keeps it to this computer)\n"
           "  KIV_GATEWAY_TOKEN                  the bearer token of the owner's routes and the memory routes\n"
           "  KIV_HEADLESS=1                     run the brain alone, without a window, even where there is a display\n"
           "  KIV_DAILY_CHAT_BUDGET_USD          what cloud chat turns may spend a day, in dollars (default: 5; 0 turns the cap off)\n"
           "  KIV_LOG_VERBOSE=1                  add the debug lines to the log (they hold prompts, messages and memories)\n"
           "  KIV_DEBUG_TRACE_FILE               the desktop's diagnostic trace\n"
           "                                     (default: $XDG_STATE_HOME/ai.qavo.Kiv/logs/kiv-debug.log)\n"
           "  KIV_WEB_SANDBOX=off                show web pages without Chromium's sandbox when run as root\n"
           "  KIV_SHELL_ALLOW=1                  let execute_shell run commands in a brain without a desktop\n"
           "  KIV_CLAUDE_BIN                     the coding-agent program (default: claude on the login shell's PATH)\n"
           "  KIV_SETUP_BRAIN_BIN_DIR            the folder of llama-completion and llama-server, which run the setup model\n"
           "  KIV_OLLAMA_ARCHIVE_URL             an Ollama archive (https) the setup may download, with\n"
           "  KIV_OLLAMA_ARCHIVE_SHA256          its SHA-256\n"
           "  KIV_PAIRING_ATTESTATION_KEY_FILE   the file holding the attestation key phone pairing needs\n"
           "  KIV_MESH_DISCOVERY_DIR             a folder through which mesh nodes find each other instead of Avahi\n"
           "  KIV_FFMPEG_BIN                     the ffmpeg program of the video tools (default: ffmpeg on the login shell's PATH)\n"
           "  KIV_EBSYNTH_BIN                    the EbSynth program of the video style transfer (default: ebsynth on PATH)\n"
           "  KIV_ZURAZIRU_BIN                   the coding agents' task runner (default: zuraziru on the login shell's PATH)\n"
           "  KIV_SWIFT_BIN                      the build tool that compiles modules (default: cmake on PATH)\n"
           "  KIV_MODULE_BUILD_TIMEOUT           seconds a module's build may take before it is stopped\n"
           "  KIV_PACKAGE_ROOT                   the folder of Kiv's own headers and libraries that modules build against\n"
           "  KIV_MODHOST_BINARY                 the module host program (default: kiv-modhost beside Kiv)\n"
           "  KIV_CORE_MODULES_DIR, KIV_LOADED_MODULES_DIR, KIV_PERSONAL_MODULES_DIR, KIV_PUBLISHED_MODULES_DIR\n"
           "                                     the folders of the built-in, loaded, personal and published modules\n"
           "  KIV_INSTALLED_APPS_FILE            the file that lists the installed apps (default: in the data folder)\n"
           "  KIV_CF_DNS_TOKEN                   the Cloudflare token the Web Designer sets a custom domain's DNS with\n"
           "  KIV_REDUCE_MOTION                  set: the orbs and the window hold still, as the desktop's reduce-motion setting does\n"
           "\n"
           "Service keys (each may instead be kept in Models > Cloud API Keys):\n"
           "  ANTHROPIC_API_KEY                  the cloud models (Anthropic's Messages API)\n"
           "  OPENAI_API_KEY, GOOGLE_API_KEY, XAI_API_KEY, DEEPSEEK_API_KEY\n"
           "                                     the balances of those providers in Settings > Usage\n"
           "  SUNO_API_KEY                       songs (Suno)\n"
           "  RUNWAY_API_KEY                     video generation (Runway)\n"
           "  ELEVENLABS_API_KEY                 the ElevenLabs voice\n"
           "\n"
           "Test hooks (for Kiv's own tests; a person has no need of them):\n"
           "  KIV_TEST_MACHINE_MEMORY_BYTES      the memory the ffmpeg route plans for, below this computer's\n"
           "  KIV_TEST_LANDLOCK_VERSION          holds the ffmpeg route's confinement to an older Landlock version than the kernel's\n"
           "  KIV_OVERRIDE_ARCH                  the processor the setup concierge plans for\n"
           "  KIV_DISABLE_SCHEMA_TIMEBOX=1       lifts the time bound of a module manifest's schema check\n"
           "  KIV_ALLOW_PAIRING_CONSENT_BYPASS   with its setting, in a build that asks for it, pairs a phone without the owner's consent\n"
           "\n"
           "Standard variables Kiv reads: HOME, PATH, SHELL, TMPDIR, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,\n"
           "XDG_STATE_HOME, XDG_RUNTIME_DIR, XDG_DATA_DIRS, DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM, QSG_RENDER_LOOP,\n"
           "QTWEBENGINE_CHROMIUM_FLAGS, LP_NUM_THREADS, DBUS_SESSION_BUS_ADDRESS, GLIBC_TUNABLES, MALLOC_MMAP_THRESHOLD_,\n"
           "SSL_CERT_FILE, SSL_CERT_DIR and the proxy variables http_proxy, https_proxy, all_proxy, no_proxy and\n"
           "HTTPS_PROXY, ALL_PROXY, NO_PROXY.\n";
}

std::string versionText()
{
    // The macro has to expand to a string literal, because it is joined to its neighbours at
    // compile time.
    return "Kiv " KIV_VERSION_STRING "\n";
}

} // namespace kiv::program
