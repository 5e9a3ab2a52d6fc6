#pragma once

#include "KivBase/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// One option of a filter as libavfilter reads it: "w=640" gives the key
// "w", "640" gives no key (the next option in the filter's own order).
struct FilterArgument {
    std::optional<std::string> key;
    std::string value;
};

// One filter of a graph, its link labels read whole: "[a][b]overlay=x=1[c]".
struct FilterUse {
    std::vector<std::string> inputLabels;
    std::string name;
    // What follows "@" in "name@instance", empty without one.
    std::string instance;
    std::vector<FilterArgument> arguments;
    std::vector<std::string> outputLabels;
};

// libavutil's av_get_token: skips leading white space, takes characters up
// to the first of `terminators` outside quotes, unescaping "\x" to "x",
// taking '…' literally, and dropping white space at the end that was
// neither quoted nor escaped. Advances `text` to the terminator.
std::string ffmpegToken(std::string_view& text, std::string_view terminators);

// A filter graph read as libavfilter's graph parser reads it: chains split
// at ";", filters at ",", each filter's labels taken whole first (so a ";"
// or "," inside "[…]" stays in the label), then its name up to "=", its
// arguments up to the next "[", "]", "," or ";", each as av_get_token
// reads them. A graph the parser would refuse is an error naming where.
Expected<std::vector<FilterUse>> parseFilterGraph(std::string_view graph);

// A filter's argument text split into its options as av_opt_get_key_value
// splits them: key=value pairs or bare values, separated by ":".
Expected<std::vector<FilterArgument>> parseFilterArguments(std::string_view arguments);

} // namespace kiv::brain
