#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// How ffmpeg's command line reads an option: whether it takes the next
// argument as its value, or does not know the option at all.
enum class OptionArity { Unknown, NoValue, Value };

// One option of a filter, in the filter's own order.
struct FilterOptionName {
    std::string name;
    // Another name for the option before it, which libavfilter skips when
    // it gives unnamed values to the options in turn.
    bool alias { false };
};

// What one installed ffmpeg itself says about its command line and its
// filters, asked once and kept: its options from "-h full", whether each of
// its own options takes a value from how it reads that option given alone,
// and each filter's options from "-h filter=NAME". Nothing here is guessed
// from a table of ours, so a newer ffmpeg that reads an option otherwise is
// read as it reads it. Safe to share between threads.
class FFmpegVocabulary {
public:
    // Runs the ffmpeg this describes with `arguments` and answers what it
    // wrote to its standard output and error.
    using Asker = std::function<Expected<std::string>(const std::vector<std::string>& arguments)>;

    explicit FFmpegVocabulary(Asker ask);

    // `name` is the option without its dash and stream specifier.
    Expected<OptionArity> optionArity(std::string_view name);

    // The filter's options, or nothing when ffmpeg has no such filter.
    Expected<std::optional<std::vector<FilterOptionName>>> filterOptions(std::string_view filter);

private:
    Expected<void> readFullHelp();
    Expected<OptionArity> probeOwnOption(const std::string& name);

    Asker m_ask;
    std::mutex m_mutex;
    bool m_helpRead { false };
    // ffmpeg's own options; those that print information and end the run
    // take the next argument, if any, as what to print.
    std::set<std::string, std::less<>> m_ownOptions;
    std::set<std::string, std::less<>> m_exitOptions;
    // The options of the libraries' classes, which always take a value.
    std::set<std::string, std::less<>> m_libraryOptions;
    std::map<std::string, OptionArity, std::less<>> m_probed;
    std::map<std::string, std::optional<std::vector<FilterOptionName>>, std::less<>> m_filters;
};

// The options a filter's help lists, in order ("-h filter=NAME" output);
// nothing when the help says ffmpeg has no such filter.
std::optional<std::vector<FilterOptionName>> filterOptionsFromHelp(std::string_view help);

} // namespace kiv::brain
