/*
 * Picks a tool choice by running an ordered list of phrase rules over the user's lower-cased
 * words. A Message pairs those words with the set of offered tools, and a rule fires when one of
 * its phrases occurs and its tool is offered. The helpers return an empty optional for "no
 * decision", which sends choiceFor on to its next rule. Since the first rule that fires wins, the
 * order of the rules matters as much as the phrase tables. When no rule fires, creationToolChoice
 * leaves the choice to the model.
 */
#include "KivBrain/Chat/Policy/CreationToolChoice.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace kiv::brain::chat {

namespace {

// Plain substring phrases: a phrase also matches inside a longer word, and a
// blank at either end is part of the phrase.
constexpr auto avatarPhrases = std::to_array<std::string_view>({
    "avatar", "mechanical orb", "audio-reactive", "audio reactive", "three.js", "threejs", "talking head", "react to my voice",
    "react to mic", "lip sync", "lip-sync",
});
// Messages are lower-cased before the search, so an entry in these tables must be lower case to
// match at all.
constexpr auto codingAgentPhrases = std::to_array<std::string_view>({
    "tell cc", "tell claude code", "tell claude-code", "tell claude to", "have cc", "have claude code", "ask cc", "ask claude code",
    "send to cc", "send to claude code", "dispatch to cc", "claude code to", "cc to ",
});
constexpr auto tweenPhrases = std::to_array<std::string_view>({
    "tween", "in-between", "inbetween", "interpolate between", "animate the drawing", "animate this drawing", "animate the dancer",
    "animate the figure", "animate between", "animate from", "drawing into", "drawing turn into", "morph between", "tooncraft",
    "toon craft",
});
// The two blank-edged "wan" entries cover the word at either end of a message: "wan " needs
// something after it, " wan" something before it.
constexpr auto photoAnimationPhrases = std::to_array<std::string_view>({
    "animate this photo", "animate the photo", "animate photo", "animate this image", "animate the image", "animate image",
    "animate this picture", "animate the picture", "bring to life", "bring it to life", "bring this to life", "video from image",
    "video from this image", "video from this photo", "make a video from", "turn this into a video", "turn this photo into", "wan ",
    " wan", "wan2", "ti2v", "make it move", "give it motion",
});
// The bare "extract" already matches whatever the longer phrases starting with it would, so
// narrowing this rule means removing the short entry.
constexpr auto figureExtractionPhrases = std::to_array<std::string_view>({
    "extract", "extract figures", "extract the figures", "extract the dancers", "extract dancers", "split the sheet",
    "split the triptych", "split it", "cut out", "cut them out", "cut each", "isolate the figures", "isolate the dancers",
    "separate the figures", "separate the dancers", "segment the figures",
});
// Some of these words also belong to later rules ("sketch" is a generative art phrase too). While
// a bloom drawing tool is offered, this table claims them first.
constexpr auto drawingPhrases = std::to_array<std::string_view>({
    "draw", "drawing", "drawings", "sketch", "sketches", "line drawing", "continuous line", "ink drawing", "dancer", "dancers",
    "ballet", "corvanel", "cor vanel", "triptych", "sheet", "layout",
});
constexpr auto variationPhrases = std::to_array<std::string_view>({
    "separate", "variations", "variation", "each pose", "9 images", "nine images", "individual", "per pose",
});
constexpr auto bloomPhrases = std::to_array<std::string_view>({ "bloom" });
constexpr auto sculpturePhrases = std::to_array<std::string_view>({
    "sculpture", "motion sculpture", "volumetric", "stacked silhouette", "stacked figure", "3d figure", "3d model", "3d print", "stl",
    "voxel", "statue", "bust", "figurine",
});
constexpr auto imagePhrases = std::to_array<std::string_view>({ "image", "picture", "photo", "illustration", "render an", "render a" });
constexpr auto musicPhrases = std::to_array<std::string_view>({
    "song", "music", "track", "beat", "melody", "instrumental", "compose", "soundtrack", "lo-fi", "lofi", "lo fi",
});
constexpr auto generativeArtPhrases = std::to_array<std::string_view>({ "p5", "p5.js", "sketch", "shader", "generative art", "svg art" });
constexpr auto makingPhrases = std::to_array<std::string_view>({
    "make me", "build me", "create me", "generate me", "draw me", "make a ", "build a ", "create a ", "generate a ", "draw a ",
    "make an ", "build an ", "create an ", "generate an ", "draw an ",
});
constexpr auto makingTools = std::to_array<std::string_view>({ "avatar_create", "generate_image", "art_render", "video_animation_stylize" });

// One message prepared for repeated phrase tests. The words are an owned lower-case copy, but the
// tool set is held by reference, so a Message must not outlive the set it was built from.
class Message {
public:
    // The parameter does not hide the namespace of the same name: a name in front of :: is looked
    // up among namespaces and types only.
    Message(std::string_view text, const std::set<std::string>& tools)
        : m_text(text::lowercased(text))
        , m_tools(tools)
    {
    }

    bool empty() const { return m_text.empty(); }

    bool mentions(std::span<const std::string_view> phrases) const
    {
        return std::ranges::any_of(phrases, [&](std::string_view phrase) { return m_text.find(phrase) != std::string::npos; });
    }

    // The set's default ordering compares std::string keys only, so the view has to be turned into
    // a string for the lookup.
    bool offered(std::string_view tool) const { return m_tools.contains(std::string(tool)); }

    // The named tool when the message mentions the phrases and the tool is offered.
    std::optional<AnthropicToolChoice> named(std::span<const std::string_view> phrases, std::string_view tool) const
    {
        if (mentions(phrases) && offered(tool))
            return AnthropicToolChoice::tool(std::string(tool));
        return std::nullopt;
    }

private:
    const std::string m_text;
    const std::set<std::string>& m_tools;
};

// Chooses between the two bloom drawing tools. "Draw each pose of the dancer" mentions "draw" and
// "each pose", so it gets bloom_drawing when that is offered; "draw the dancer" gets
// bloom_triptych first and bloom_drawing only as the substitute.
std::optional<AnthropicToolChoice> drawingChoice(const Message& message)
{
    if (!message.mentions(drawingPhrases))
        return std::nullopt;
    // Asking for one picture per pose wants the single-drawing tool, not the sheet.
    if (message.mentions(variationPhrases) && message.offered("bloom_drawing"))
        return AnthropicToolChoice::tool("bloom_drawing");
    if (message.offered("bloom_triptych"))
        return AnthropicToolChoice::tool("bloom_triptych");
    if (message.offered("bloom_drawing"))
        return AnthropicToolChoice::tool("bloom_drawing");
    // Drawing words without a bloom tool decide nothing here, so the image or generative art rules
    // can still answer.
    return std::nullopt;
}

std::optional<AnthropicToolChoice> sculptureChoice(const Message& message)
{
    if (!message.mentions(sculpturePhrases))
        return std::nullopt;
    if (message.offered("sculpture_bloom"))
        return AnthropicToolChoice::tool("sculpture_bloom");
    // With only sculpture_create on offer, some tool is required but none is named, so the model
    // may still pick another one.
    if (message.offered("sculpture_create"))
        return AnthropicToolChoice::any();
    return std::nullopt;
}

// The rules in order of precedence. "Animate this drawing of a dancer" names animate_drawing_pair
// when that is offered; otherwise the photo and extraction rules find no phrase, and "draw" leads
// to drawingChoice. Moving a rule changes the answer for messages that match several tables.
std::optional<AnthropicToolChoice> choiceFor(const Message& message)
{
    if (message.mentions(avatarPhrases) && message.offered("avatar_create"))
        return AnthropicToolChoice::any();
    // Either harness tool is enough to fire this rule, and the model chooses between them.
    if (message.mentions(codingAgentPhrases) && (message.offered("harness_enqueue") || message.offered("harness_run_and_wait")))
        return AnthropicToolChoice::any();
    if (auto choice = message.named(tweenPhrases, "animate_drawing_pair"))
        return choice;
    if (auto choice = message.named(photoAnimationPhrases, "animate_image"))
        return choice;
    if (auto choice = message.named(figureExtractionPhrases, "extract_figures"))
        return choice;
    if (auto choice = drawingChoice(message))
        return choice;
    // Drawing words have had their turn by now, so "bloom" names the sculpture tool only when
    // drawingChoice decided nothing.
    if (auto choice = message.named(bloomPhrases, "sculpture_bloom"))
        return choice;
    if (auto choice = sculptureChoice(message))
        return choice;
    if (auto choice = message.named(imagePhrases, "generate_image"))
        return choice;
    if (auto choice = message.named(musicPhrases, "generate_music"))
        return choice;
    if (auto choice = message.named(generativeArtPhrases, "art_render"))
        return choice;
    // The broadest rule comes last, because "make a " would otherwise swallow requests that a
    // specific rule can name a tool for. It also needs one of the making tools: "make me a timer"
    // with only generate_music offered stays automatic instead of forcing an unrelated tool.
    if (message.mentions(makingPhrases) && std::ranges::any_of(makingTools, [&](std::string_view tool) { return message.offered(tool); }))
        return AnthropicToolChoice::any();
    return std::nullopt;
}

} // namespace

AnthropicToolChoice creationToolChoice(std::string_view lastUserMessage, const std::set<std::string>& availableToolNames)
{
    const Message message(lastUserMessage, availableToolNames);
    // No phrase is empty, so an empty message could match none of them; returning here only saves
    // the scans.
    if (message.empty())
        return AnthropicToolChoice::automatic();
    return choiceFor(message).value_or(AnthropicToolChoice::automatic());
}

} // namespace kiv::brain::chat
