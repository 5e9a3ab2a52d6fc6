#include "KivShell/GitRun.h"

#include "KivShell/AsyncProcess.h"
#include "KivShell/ShellTools.h"
#include "KivText/Split.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace kiv::shell {

namespace {

constexpr std::size_t kGitOutputCap = 1024 * 1024;
// A configuration that fills this much could hide a driver past the cut, so
// a repository whose listing reaches it is not run at all.
constexpr std::size_t kConfigListingCap = 1024 * 1024;
constexpr int kConfigListingTimeoutSeconds = 30;

struct Setting {
    std::string_view key;
    std::string_view value;
};

// Settings through which any configuration could name a program for these
// runs to start, or a transport to reach one; these values win over the
// repository's because they arrive as command-line configuration.
constexpr std::array<Setting, 20> kFixedSettings { {
    { "core.fsmonitor", "" },
    { "core.hooksPath", "/dev/null" },
    { "core.pager", "cat" },
    { "core.sshCommand", "" },
    { "core.gitProxy", "" },
    { "core.askPass", "" },
    { "diff.external", "" },
    { "credential.helper", "" },
    { "gpg.program", "gpg" },
    { "gpg.openpgp.program", "gpg" },
    { "gpg.x509.program", "gpgsm" },
    { "gpg.ssh.program", "ssh-keygen" },
    { "gpg.ssh.defaultKeyCommand", "" },
    { "commit.gpgSign", "false" },
    { "tag.gpgSign", "false" },
    { "log.showSignature", "false" },
    // A submodule is a repository of its own, with drivers of its own that
    // no listing of this one names: it is never entered.
    { "diff.ignoreSubmodules", "dirty" },
    { "status.submoduleSummary", "false" },
    { "submodule.recurse", "false" },
    { "protocol.allow", "never" },
} };

// For each subsection the repository's configuration defines in one of these
// sections, the keys that name the program it runs and their blank values.
struct NamedSetting {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

constexpr std::array<NamedSetting, 13> kNamedSettings { {
    { "filter", "clean", "" },
    { "filter", "smudge", "" },
    { "filter", "process", "" },
    // A required filter with no program fails the run instead of being skipped.
    { "filter", "required", "false" },
    { "diff", "command", "" },
    { "diff", "textconv", "" },
    { "merge", "driver", "" },
    { "difftool", "cmd", "" },
    { "mergetool", "cmd", "" },
    { "remote", "uploadpack", "git-upload-pack" },
    { "remote", "receivepack", "git-receive-pack" },
    { "credential", "helper", "" },
    // A transport allowed by name would outrank the general refusal.
    { "protocol", "allow", "never" },
} };

// Sections whose every key is a command line of its own.
constexpr std::array<Setting, 2> kCommandSections { {
    { "alias", "" },
    { "pager", "false" },
} };

// Diffs are made without a driver's command or text conversion even where
// one is left, so a blanked driver is never consulted.
constexpr std::array<std::string_view, 3> kDiffingSubcommands { "diff", "log", "show" };
constexpr std::array<std::string_view, 2> kDiffSafetyArguments { "--no-ext-diff", "--no-textconv" };

constexpr std::string_view kTooLargeConfiguration
    = "the repository's configuration is too large to read safely; nothing was run.";

Environment baseEnvironment()
{
    auto environment = ShellTools::commandEnvironment();
    // Moved in whole: g++ 12 at -O3 reports a false overlap (-Wrestrict)
    // when a literal is assigned over the map's fresh string.
    environment.insert_or_assign("GIT_CONFIG_NOSYSTEM", std::string(1, '1'));
    environment.insert_or_assign("GIT_CONFIG_GLOBAL", std::string("/dev/null"));
    environment.insert_or_assign("GIT_TERMINAL_PROMPT", std::string(1, '0'));
    environment.erase("GIT_CONFIG_PARAMETERS");
    return environment;
}

// One listed configuration key, split as git splits it: the section and the
// key are the first and last dotted parts, the subsection all between.
struct ConfigKey {
    std::string_view section;
    std::optional<std::string_view> subsection;
    std::string_view name;
};

std::optional<ConfigKey> splitKey(std::string_view key)
{
    auto first = key.find('.');
    auto last = key.rfind('.');
    if (first == std::string_view::npos)
        return std::nullopt;
    ConfigKey split { key.substr(0, first), std::nullopt, key.substr(last + 1) };
    if (last > first)
        split.subsection = key.substr(first + 1, last - first - 1);
    return split;
}

// The keys of `git config --null --list`: each entry is its key, then a
// new line and the value when it has one.
std::vector<std::string> listedKeys(std::string_view listing)
{
    std::vector<std::string> keys;
    for (auto entry : text::split(listing, '\0', text::EmptyPieces::drop))
        keys.emplace_back(entry.substr(0, entry.find('\n')));
    return keys;
}

std::optional<std::vector<std::string>> configuredKeys(const std::string& workingDirectory, const Environment& environment,
    const std::vector<std::string>& arguments)
{
    auto listing = AsyncProcess::runCommand("git",
        { .args = arguments, .cwd = workingDirectory, .env = environment, .timeout = kConfigListingTimeoutSeconds,
            .maxOutput = kConfigListingCap });
    if (listing.stdout.size() >= kConfigListingCap)
        return std::nullopt;
    return listedKeys(listing.stdout);
}

class SettingsBuilder {
public:
    void add(std::string key, std::string_view value) { m_settings.emplace_back(std::move(key), value); }

    // Blanks every program-naming key of every driver, remote, credential
    // context and alias the repository's own configuration defines.
    void blankNamedPrograms(const std::vector<std::string>& keys)
    {
        std::set<std::pair<std::string, std::string>> named;
        for (const auto& key : keys) {
            auto split = splitKey(key);
            if (!split)
                continue;
            for (const auto& [section, value] : kCommandSections) {
                if (split->section == section)
                    add(key, value);
            }
            if (split->subsection)
                named.emplace(std::string(split->section), std::string(*split->subsection));
        }
        for (const auto& [section, subsection] : named) {
            for (const auto& setting : kNamedSettings) {
                if (setting.section == section)
                    add(section + "." + subsection + "." + std::string(setting.key), setting.value);
            }
        }
    }

    // Git reads these as configuration given on its command line; unlike
    // `-c key=value` they keep a subsection holding "=" whole.
    void apply(Environment& environment) const
    {
        environment.insert_or_assign("GIT_CONFIG_COUNT", std::to_string(m_settings.size()));
        for (std::size_t index = 0; index < m_settings.size(); ++index) {
            environment.insert_or_assign("GIT_CONFIG_KEY_" + std::to_string(index), m_settings[index].first);
            environment.insert_or_assign("GIT_CONFIG_VALUE_" + std::to_string(index), m_settings[index].second);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_settings;
};

bool listsKey(const std::vector<std::string>& keys, std::string_view key)
{
    return std::ranges::find(keys, key) != keys.end();
}

// Without the user's own configuration a commit would have no author; the
// identity alone is carried over, unless the repository sets its own.
void carryUserIdentity(SettingsBuilder& settings, const std::vector<std::string>& repositoryKeys)
{
    auto environment = ShellTools::commandEnvironment();
    environment.insert_or_assign("GIT_CONFIG_NOSYSTEM", std::string(1, '1'));
    auto listing = AsyncProcess::runCommand("git",
        { .args = { "config", "--global", "--null", "--get-regexp", "^user\\.(name|email)$" }, .cwd = "/", .env = environment,
            .timeout = kConfigListingTimeoutSeconds, .maxOutput = kConfigListingCap });
    for (auto entry : text::split(listing.stdout, '\0', text::EmptyPieces::drop)) {
        auto newline = entry.find('\n');
        if (newline == std::string_view::npos)
            continue;
        std::string key(entry.substr(0, newline));
        if (!listsKey(repositoryKeys, key))
            settings.add(key, entry.substr(newline + 1));
    }
}

} // namespace

GitRunResult runGit(const std::string& workingDirectory, std::vector<std::string> arguments, int timeoutSeconds)
{
    auto environment = baseEnvironment();
    auto keys = configuredKeys(workingDirectory, environment, { "config", "--null", "--list", "--includes" });
    if (!keys)
        return { {}, std::string(kTooLargeConfiguration), 1 };
    SettingsBuilder settings;
    for (const auto& [key, value] : kFixedSettings)
        settings.add(std::string(key), value);
    settings.blankNamedPrograms(*keys);
    if (!arguments.empty() && arguments.front() == "commit")
        carryUserIdentity(settings, *keys);
    settings.apply(environment);

    std::vector<std::string> words { "--no-pager" };
    bool diffing = !arguments.empty() && std::ranges::find(kDiffingSubcommands, arguments.front()) != kDiffingSubcommands.end();
    auto subcommandEnd = arguments.begin() + (diffing ? 1 : 0);
    words.insert(words.end(), arguments.begin(), subcommandEnd);
    if (diffing)
        words.insert(words.end(), kDiffSafetyArguments.begin(), kDiffSafetyArguments.end());
    words.insert(words.end(), subcommandEnd, arguments.end());

    auto output = AsyncProcess::runCommand("git",
        { .args = std::move(words), .cwd = workingDirectory, .env = std::move(environment), .timeout = timeoutSeconds, .maxOutput = kGitOutputCap });
    return { std::move(output.stdout), std::move(output.stderr), output.exitCode, output.stdoutDropped };
}

} // namespace kiv::shell
