/*
 * Learns how one ffmpeg reads its command line by running it through m_ask and parsing the text it
 * prints. optionArity and filterOptions are the entry points: each takes m_mutex and keeps it
 * while ffmpeg runs, so other callers wait and the private helpers rely on the lock being held.
 * optionArity loads the option names once, then answers from those sets or by a probe of the one
 * name. A failed run is handed to the caller and not cached, so a later call asks again.
 */
#include "KivBrain/Routes/FFmpegVocabulary.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

#include <algorithm>

#include <ranges>

namespace kiv::brain {

namespace {

constexpr std::string_view exitSection = "Print help / information / capabilities:";
constexpr std::string_view libraryOptionsHeader = "AVOptions:";
// ffmpeg's answer to one of its options given last when it takes a value.
constexpr std::string_view missingArgument = "Missing argument for option";
constexpr std::string_view unrecognized = "Unrecognized option";
// Names its help does not list (-i, which starts an input, is one) are
// asked about too, as many as this.
constexpr std::size_t maxProbedNames = 4096;
constexpr std::size_t maxProbedNameLength = 40;

// The lines are views into `text`, which must outlive them. Text ending in a newline gives an
// empty last line, so callers check before looking at a line's characters.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (auto line : std::views::split(text, '\n'))
        lines.emplace_back(line.begin(), line.end());
    return lines;
}

std::string_view firstWord(std::string_view text)
{
    return text.substr(0, text.find_first_of(" \t"));
}

// "   w   <string>   ..FV.....T. Output video width": the name, then its
// type and help, which an alias shares with the option before it.
struct HelpOption {
    std::string_view name;
    std::string_view type;
    std::string_view help;
};

// Splits by columns: the sample above gives name "w", type "<string>" and help "Output video
// width". The flags word is skipped, so it plays no part in telling aliases. The fields are views
// into `line`.
HelpOption helpOption(std::string_view line)
{
    line = text::trimmed(line, " ");
    HelpOption option { firstWord(line), {}, {} };
    auto rest = text::trimmed(line.substr(option.name.size()), " ");
    option.type = firstWord(rest);
    rest = text::trimmed(rest.substr(option.type.size()), " ");
    option.help = text::trimmed(rest.substr(firstWord(rest).size()), " ");
    return option;
}

} // namespace

FFmpegVocabulary::FFmpegVocabulary(Asker ask)
    : m_ask(std::move(ask))
{
}

Expected<void> FFmpegVocabulary::readFullHelp()
{
    if (m_helpRead)
        return {};
    auto help = KIV_TRY(m_ask({ "-hide_banner", "-h", "full" }));
    bool inOwnOptions = false;
    bool inExitSection = false;
    bool inLibraryOptions = false;
    for (auto line : linesOf(help)) {
        // Tested before the section headings, since this header ends in a colon too. The flag is
        // never cleared: after the first such header, no line counts as ffmpeg's own option.
        if (line.ends_with(libraryOptionsHeader)) {
            inLibraryOptions = true;
            continue;
        }
        if (!line.empty() && line.back() == ':' && !line.starts_with(' ') && !inLibraryOptions) {
            inOwnOptions = true;
            inExitSection = line == exitSection;
            continue;
        }
        if (inLibraryOptions && line.starts_with("  -")) {
            m_libraryOptions.emplace(firstWord(line.substr(3)));
        } else if (inOwnOptions && !inLibraryOptions && line.starts_with('-') && !line.starts_with("--")) {
            // An option that prints and exits goes into both sets, which is why optionArity looks
            // at m_exitOptions first.
            auto name = firstWord(line.substr(1));
            m_ownOptions.emplace(name);
            if (inExitSection)
                m_exitOptions.emplace(name);
        }
    }
    // m_helpRead stays false here, so the next call runs the help again instead of working from
    // empty sets.
    if (m_ownOptions.empty())
        return fail("ffmpeg's -h full lists none of its options");
    m_helpRead = true;
    return {};
}

Expected<OptionArity> FFmpegVocabulary::probeOwnOption(const std::string& name)
{
    if (auto known = m_probed.find(name); known != m_probed.end())
        return known->second;
    auto answer = KIV_TRY(m_ask({ "-hide_banner", "-" + name }));
    // The option stands last with nothing after it, so one that needs a value draws the
    // missing-argument message. Output with neither message means the option was accepted alone:
    // NoValue.
    auto arity = answer.find(missingArgument) != std::string::npos ? OptionArity::Value
        : answer.find(unrecognized) != std::string::npos                ? OptionArity::Unknown
                                                                        : OptionArity::NoValue;
    m_probed.emplace(name, arity);
    return arity;
}

Expected<OptionArity> FFmpegVocabulary::optionArity(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readFullHelp());
    // Must come before the own options: a probe gives no argument, and these accept that, so they
    // would be read as NoValue.
    if (m_exitOptions.contains(name))
        return OptionArity::Value;
    if (m_ownOptions.contains(name))
        return probeOwnOption(std::string(name));
    if (m_libraryOptions.contains(name))
        return OptionArity::Value;
    // ffmpeg reads "-noX" as X set to false, with no value, for its own X.
    if (name.starts_with("no") && m_ownOptions.contains(name.substr(2)))
        return OptionArity::NoValue;
    // A name outside this shape never reaches ffmpeg: "b:v" has a colon and is answered Unknown
    // without a run.
    bool askable = !name.empty() && name.size() <= maxProbedNameLength && !name.starts_with('-')
        && std::ranges::all_of(name, [](char c) { return base::isAsciiLetterOrDigit(c) || c == '_' || c == '-'; });
    // Once m_probed is full, a new unlisted name is Unknown without a run, while names probed
    // earlier keep their answer. Probes of listed options count towards the size but are not
    // stopped by it.
    if (askable && (m_probed.size() < maxProbedNames || m_probed.contains(name)))
        return probeOwnOption(std::string(name));
    return OptionArity::Unknown;
}

Expected<std::optional<std::vector<FilterOptionName>>> FFmpegVocabulary::filterOptions(std::string_view filter)
{
    std::lock_guard lock(m_mutex);
    if (auto known = m_filters.find(filter); known != m_filters.end())
        return known->second;
    auto help = KIV_TRY(m_ask({ "-hide_banner", "-h", "filter=" + std::string(filter) }));
    auto options = filterOptionsFromHelp(help);
    m_filters.emplace(std::string(filter), options);
    return options;
}

std::optional<std::vector<FilterOptionName>> filterOptionsFromHelp(std::string_view help)
{
    auto lines = linesOf(help);
    // Tells an unknown filter (nothing) from a known one without options (an empty list).
    if (std::ranges::none_of(lines, [](std::string_view line) { return line.starts_with("Filter "); }))
        return std::nullopt;
    std::vector<FilterOptionName> options;
    std::optional<HelpOption> previous;
    bool inOwnClass = false;
    for (auto line : lines) {
        if (line.ends_with(libraryOptionsHeader)) {
            // The filter's own class comes first; later ones (a scaler's,
            // a frame synchroniser's) are not read in turn.
            if (inOwnClass || !options.empty())
                break;
            inOwnClass = true;
            continue;
        }
        // Options stand three spaces in, their named values further.
        if (!inOwnClass || !line.starts_with("   ") || line.size() < 4 || line[3] == ' ')
            continue;
        auto option = helpOption(line);
        // "width" following "w" with the same type and help is an alias. `previous` moves on to
        // aliases too, so a third name in a row is also marked.
        bool alias = previous && previous->type == option.type && previous->help == option.help;
        options.push_back({ std::string(option.name), alias });
        previous = option;
    }
    return options;
}

} // namespace kiv::brain
