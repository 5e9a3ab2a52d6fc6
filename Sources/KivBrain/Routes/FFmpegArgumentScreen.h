#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Routes/FFmpegVocabulary.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

inline constexpr std::string_view ffmpegInputPlaceholder = "{INPUT}";
inline constexpr std::string_view ffmpegOutputPlaceholder = "{OUTPUT}";

// The screen that runs only what it understood. It reads the arguments as
// ffmpeg's command line reads them, with each option's arity and each
// filter's options as the installed ffmpeg itself states them, and lets
// through only the options, formats, codecs, filters and filter options on
// its own lists (what converting, trimming, scaling, filtering and
// re-encoding one file needs, none of which reads or writes another file,
// loads code or reaches the network), one input, {INPUT} as the value of
// -i, and one output, {OUTPUT}, as the only file named. Before that come the
// character rules: no quotes or escapes, no "/" that could begin a path, no
// "--". Nothing when the arguments may run; an error when ffmpeg could not
// be asked.
Expected<std::optional<std::string>> ffmpegArgumentRefusal(
    const std::vector<std::string>& args, std::string_view outputExtension, FFmpegVocabulary& vocabulary);

// The arguments with each input limited to plain files and to formats that
// name no other files, so an uploaded playlist or list cannot send ffmpeg
// elsewhere. Expects arguments the screen passed.
std::vector<std::string> withInputsLimited(const std::vector<std::string>& args);

// The lists the screen lets through, for the tests that hold them against
// the installed ffmpeg.
struct FFmpegScreenLists {
    std::vector<std::string_view> options;
    std::vector<std::string_view> formats;
    std::vector<std::string_view> codecs;
    // Each filter with the options of its own it may be given.
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> filters;
};
FFmpegScreenLists ffmpegScreenLists();

} // namespace kiv::brain
