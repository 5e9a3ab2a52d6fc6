/*
 * Splits a filter graph into its filters, with their labels, names and arguments, following
 * ffmpeg's own rules for tokens, quotes and escapes. The helpers take the text by reference and
 * consume what they read from its front, so each one starts where the last stopped. An argument
 * string is unescaped twice, first as part of the graph and then value by value.
 */
#include "KivBrain/Routes/FFmpegFilterGraph.h"

#include "KivBase/Ascii.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

constexpr std::string_view whiteSpace = " \n\t\r";

// Text that is all white space ends up empty.
void skipWhiteSpace(std::string_view& text)
{
    auto first = text.find_first_not_of(whiteSpace);
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
}

// libavfilter's parse_link_name: "[" then a token up to "]", then "]".
Expected<std::string> linkLabel(std::string_view& text)
{
    // Drops the "[" that linkLabels has already seen.
    text.remove_prefix(1);
    auto label = ffmpegToken(text, "]");
    if (label.empty())
        return fail("the filter graph has an empty link label");
    if (!text.starts_with(']'))
        return fail(fmt::format("the filter graph's link label [{} has no closing ]", label));
    text.remove_prefix(1);
    return label;
}

// "[a][b]overlay" gives a and b and leaves "overlay"; no labels is not an error.
Expected<std::vector<std::string>> linkLabels(std::string_view& text)
{
    std::vector<std::string> labels;
    skipWhiteSpace(text);
    while (text.starts_with('[')) {
        labels.push_back(KIV_TRY(linkLabel(text)));
        skipWhiteSpace(text);
    }
    return labels;
}

// av_opt_get_key_value's key characters.
bool isKeyCharacter(char c)
{
    return base::isAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '/' || c == '.';
}

} // namespace

// Stops at the first terminator outside quotes and escapes and leaves it in the text for the
// caller to inspect.
std::string ffmpegToken(std::string_view& text, std::string_view terminators)
{
    skipWhiteSpace(text);
    std::string token;
    // The length up to which the token came from an escape or closed quotes, and so must survive
    // the trimming below.
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < text.size() && terminators.find(text[at]) == std::string_view::npos) {
        char c = text[at++];
        // A backslash at the very end has nothing to escape and is kept as a plain character.
        if (c == '\\' && at < text.size()) {
            token += text[at++];
            kept = token.size();
        } else if (c == '\'') {
            while (at < text.size() && text[at] != '\'')
                token += text[at++];
            if (at < text.size()) {
                ++at;
                kept = token.size();
            }
        } else {
            token += c;
        }
    }
    text.remove_prefix(at);
    // For "a", an escaped space and a plain space, kept is 2, so only the plain space goes.
    while (token.size() > kept && whiteSpace.find(token.back()) != std::string_view::npos)
        token.pop_back();
    return token;
}

Expected<std::vector<FilterArgument>> parseFilterArguments(std::string_view arguments)
{
    std::vector<FilterArgument> parsed;
    while (!arguments.empty()) {
        FilterArgument argument;
        // A copy to look ahead with. Without "=" after the name, nothing was consumed and the
        // whole text is read as a bare value, as for "iw/2".
        auto rest = arguments;
        skipWhiteSpace(rest);
        std::size_t keyEnd = 0;
        while (keyEnd < rest.size() && isKeyCharacter(rest[keyEnd]))
            ++keyEnd;
        auto key = rest.substr(0, keyEnd);
        rest.remove_prefix(keyEnd);
        skipWhiteSpace(rest);
        if (rest.starts_with('=')) {
            argument.key = std::string(key);
            arguments = rest.substr(1);
        }
        argument.value = ffmpegToken(arguments, ":");
        parsed.push_back(std::move(argument));
        if (arguments.starts_with(':'))
            arguments.remove_prefix(1);
    }
    return parsed;
}

// "[0:v]scale=640:480[v]" gives input label 0:v, filter scale with the bare values 640 and 480,
// and output label v.
Expected<std::vector<FilterUse>> parseFilterGraph(std::string_view graph)
{
    std::vector<FilterUse> filters;
    skipWhiteSpace(graph);
    // ffmpeg reads this prefix as a setting of the whole graph and not as a filter.
    if (graph.starts_with("sws_flags="))
        return fail("the filter graph must not begin with sws_flags");
    while (true) {
        FilterUse filter;
        filter.inputLabels = KIV_TRY(linkLabels(graph));
        auto name = ffmpegToken(graph, "=,;[");
        // Also catches a trailing separator, as in "hflip,".
        if (name.empty())
            return fail("the filter graph has a filter with no name");
        if (auto at = name.find('@'); at != std::string::npos) {
            filter.instance = name.substr(at + 1);
            name.resize(at);
        }
        filter.name = std::move(name);
        if (graph.starts_with('=')) {
            graph.remove_prefix(1);
            auto arguments = ffmpegToken(graph, "[],;");
            filter.arguments = KIV_TRY(parseFilterArguments(arguments));
        }
        filter.outputLabels = KIV_TRY(linkLabels(graph));
        filters.push_back(std::move(filter));
        skipWhiteSpace(graph);
        if (graph.empty())
            return filters;
        if (graph.front() != ',' && graph.front() != ';')
            return fail(fmt::format("the filter graph cannot be read from \"{}\"", graph));
        graph.remove_prefix(1);
    }
}

} // namespace kiv::brain
