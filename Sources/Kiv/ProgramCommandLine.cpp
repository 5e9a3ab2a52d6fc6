#include "ProgramCommandLine.h"

#include <algorithm>
#include <array>

namespace kiv::program {

namespace {

struct OwnOption {
    std::string_view name;
    ProgramMode mode;
};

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
constexpr std::array<std::string_view, 5> qtFlags { "reverse", "widgetcount", "nograb", "dograb", "sync" };
constexpr std::string_view qtDebuggerOption = "qmljsdebugger=";

std::string_view withoutDashes(std::string_view argument)
{
    if (argument.starts_with("--"))
        return argument.substr(2);
    return argument.substr(1);
}

bool isIn(auto list, std::string_view name)
{
    return std::ranges::find(list, name) != list.end();
}

RefusedArgument refused(std::string_view argument)
{
    const bool isOption = argument.starts_with('-');
    return { std::string(argument),
        "Kiv: " + std::string(isOption ? "unknown option " : "unexpected argument ") + "'" + std::string(argument)
            + "'; `Kiv --help` lists what Kiv takes." };
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments)
{
    ProgramMode mode = ProgramMode::run;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        auto own = std::ranges::find(ownOptions, argument, &OwnOption::name);
        if (own != ownOptions.end()) {
            // Help and version answer whatever else is asked.
            if (own->mode == ProgramMode::help || own->mode == ProgramMode::version)
                return own->mode;
            mode = own->mode;
            continue;
        }
        if (!argument.starts_with('-') || argument == "-" || argument == "--")
            return refused(argument);
        const std::string_view name = withoutDashes(argument);
        if (name.starts_with(qtDebuggerOption) || isIn(qtFlags, name))
            continue;
        if (!isIn(qtOptionsWithValue, name))
            return refused(argument);
        if (index + 1 == arguments.size())
            return RefusedArgument { std::string(argument), "Kiv: the option '" + std::string(argument) + "' needs a value; `Kiv --help` lists what Kiv takes." };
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
           "  KIV_MESH_DISCOVERY_DIR             a folder through which mesh nodes find each other instead of Avahi\n";
}

std::string versionText()
{
    return "Kiv " KIV_VERSION_STRING "\n";
}

} // namespace kiv::program
