/*
 * Parses the disclosure page's small Markdown-like text into a title, a subhead, an intro,
 * sections and a note, and holds built-in wording to use instead. parse walks the lines once, with
 * the latest heading deciding where a line goes, while Paragraphs gathers body lines into blocks.
 * Once the lines are read, the blocks are dealt out by position: intro first, then notes and
 * sections, with parseSection pulling the lead and link out of a block. fromFile wraps this so
 * that its caller gets content whatever the input.
 */
#include "KivOnboarding/StraightUpContent.h"

#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <regex>

namespace kiv::onboarding {

namespace {

// none covers text before the first heading and under unknown headings; parse drops those lines.
enum class Part { none, title, subhead, body };

constexpr std::string_view kHeadingMarker = "## ";
constexpr std::string_view kBodyEnd = "---";
constexpr std::string_view kBold = "**";
constexpr std::string_view kNoteStart = "*(";
constexpr std::string_view kNoteEnd = ")*";
constexpr std::string_view kLabelArrow = " \u2192";
constexpr std::string_view kParagraphBlanks = " \t\r\n";
// Bytes an address may not hold: blanks, controls and the ones no URL takes unescaped.
constexpr std::string_view kNotInAddress = " <>\"{}|\\^`";

std::string spacesAndTabsTrimmed(std::string_view text)
{
    return std::string(text::trimmed(text, text::kSpacesAndTabs));
}

Part partNamed(std::string_view name)
{
    auto lowered = text::asciiLowercased(spacesAndTabsTrimmed(name));
    if (lowered == "title")
        return Part::title;
    if (lowered == "subhead")
        return Part::subhead;
    if (lowered == "body")
        return Part::body;
    return Part::none;
}

bool isAddress(std::string_view address)
{
    if (address.empty())
        return false;
    return std::ranges::none_of(address, [](char byte) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count as a
        // control. The cast lets non-ASCII bytes through.
        auto unsignedByte = static_cast<unsigned char>(byte);
        return unsignedByte < 0x20 || unsignedByte == 0x7f || kNotInAddress.contains(byte);
    });
}

// The piece must not be empty: find would keep matching with nothing erased, and the loop would
// not end.
std::string withoutEvery(std::string text, std::string_view piece)
{
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

// The link within the matched "[label](address)": the first brackets and
// the first opening to the last closing parenthesis.
std::optional<StraightUpLink> linkIn(std::string_view match)
{
    auto open = match.find('[');
    auto close = match.find(']');
    auto addressOpen = match.find('(');
    auto addressClose = match.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || addressOpen == std::string_view::npos
        || addressClose == std::string_view::npos || open >= close || addressOpen >= addressClose)
        return std::nullopt;
    auto label = spacesAndTabsTrimmed(withoutEvery(std::string(match.substr(open + 1, close - open - 1)), kLabelArrow));
    auto address = spacesAndTabsTrimmed(match.substr(addressOpen + 1, addressClose - addressOpen - 1));
    if (!isAddress(address))
        return std::nullopt;
    return StraightUpLink { .label = std::move(label), .url = std::move(address) };
}

StraightUpSection parseSection(std::string_view paragraph)
{
    StraightUpSection section;
    std::string text(paragraph);
    if (text.starts_with(kBold)) {
        // For "**Kiv.** Text" the closing mark is at 6, so the lead is the 4 characters from 2,
        // "Kiv.", and the text from 8 is trimmed to "Text". Without a closing mark the asterisks
        // stay in the body.
        auto closing = text.find(kBold, kBold.size());
        if (closing != std::string::npos) {
            section.lead = text.substr(kBold.size(), closing - kBold.size());
            text = spacesAndTabsTrimmed(std::string_view(text).substr(closing + kBold.size()));
        }
    }
    static const std::regex link(R"(\[([^\]]+)\]\(([^\)]+)\))");
    std::smatch match;
    if (std::regex_search(text, match, link)) {
        section.link = linkIn(match.str(0));
        // The matched text goes even when linkIn refused its address, so such a section has
        // neither link nor markup. Later links stay in the body as written. The match points into
        // text, so it must not be read after this erase.
        text.erase(static_cast<std::size_t>(match.position(0)), static_cast<std::size_t>(match.length(0)));
        text = spacesAndTabsTrimmed(text);
    }
    section.body = std::move(text);
    return section;
}

// "*(note)*", or a note whose closing parenthesis went missing: "*(note*".
std::optional<std::string> noteIn(std::string_view paragraph)
{
    if (!paragraph.starts_with(kNoteStart))
        return std::nullopt;
    if (paragraph.size() >= kNoteStart.size() + kNoteEnd.size() && paragraph.ends_with(kNoteEnd))
        return std::string(paragraph.substr(kNoteStart.size(), paragraph.size() - kNoteStart.size() - kNoteEnd.size()));
    if (!paragraph.ends_with('*'))
        return std::nullopt;
    // "*(note*" loses its asterisks first, leaving "(note", and then the parenthesis. The order
    // matters, as the outer characters hide the inner ones.
    return std::string(text::trimmed(text::trimmed(paragraph, "*"), "()"));
}

class Paragraphs {
public:
    void add(std::string_view line) { m_lines.emplace_back(line); }
    // Joins the gathered lines with single spaces, so "a" and "b" become "a b". Closing with
    // nothing gathered adds no paragraph, which lets parse call this on every blank line and
    // heading.
    void close()
    {
        std::string joined;
        for (const auto& line : m_lines) {
            if (!joined.empty())
                joined += ' ';
            joined += line;
        }
        m_lines.clear();
        auto paragraph = text::trimmed(joined, kParagraphBlanks);
        if (!paragraph.empty())
            m_finished.emplace_back(paragraph);
    }
    const std::vector<std::string>& finished() const { return m_finished; }

private:
    std::vector<std::string> m_lines;
    std::vector<std::string> m_finished;
};

bool sameWording(const StraightUpSection& one, const StraightUpSection& other)
{
    return one.lead == other.lead && one.body == other.body && one.link == other.link;
}

} // namespace

std::optional<StraightUpContent> StraightUpContent::parse(std::string_view text)
{
    Part part = Part::none;
    bool bodySeen = false;
    std::optional<std::string> title;
    std::optional<std::string> subhead;
    Paragraphs paragraphs;
    for (auto rawLine : text::split(text, '\n')) {
        auto line = text::trimmed(rawLine, text::kSpacesAndTabs);
        // Before a body heading "---" is ordinary text; after one it ends parsing, even under a
        // later heading.
        if (bodySeen && line == kBodyEnd)
            break;
        if (line.starts_with(kHeadingMarker)) {
            // Ends the open paragraph so that body text on either side of a heading is not joined.
            paragraphs.close();
            part = partNamed(line.substr(kHeadingMarker.size()));
            bodySeen = bodySeen || part == Part::body;
            continue;
        }
        switch (part) {
        case Part::none:
            break;
        case Part::title:
            if (!line.empty() && !title) {
                // The length test needs room for both marks: "***" starts and ends with "**", and
                // 3 - 4 would wrap around in the unsigned length below.
                bool wrapped = line.size() >= 2 * kBold.size() && line.starts_with(kBold) && line.ends_with(kBold);
                title = std::string(wrapped ? line.substr(kBold.size(), line.size() - 2 * kBold.size()) : line);
            }
            break;
        case Part::subhead:
            if (!line.empty() && !subhead)
                subhead = std::string(line);
            break;
        case Part::body:
            if (line.empty())
                paragraphs.close();
            else
                paragraphs.add(line);
            break;
        }
    }
    // The last paragraph may have no blank line after it.
    paragraphs.close();
    const auto& found = paragraphs.finished();
    if (!title || !subhead || found.size() < 2)
        return std::nullopt;
    StraightUpContent content { .title = *title, .subhead = *subhead, .intro = parseSection(found[0]), .sections = {}, .italicNote = {} };
    std::size_t rest = 1;
    // Of five paragraphs, 0 and 1 form the intro and 2 to 4 follow. With just two, the second is a
    // section or note, so the page is not all intro. The second intro paragraph is appended as it
    // stands, so any bold or link marks in it remain. straightUpContentMap splits at this same
    // blank line.
    if (found.size() >= 3) {
        content.intro.body += "\n\n" + found[1];
        rest = 2;
    }
    for (auto at = found.begin() + static_cast<std::ptrdiff_t>(rest); at != found.end(); ++at) {
        // A note is recognised at any position after the intro, and the last one wins.
        if (auto note = noteIn(*at))
            content.italicNote = std::move(*note);
        else
            content.sections.push_back(parseSection(*at));
    }
    return content;
}

StraightUpContent StraightUpContent::fromFile(const std::optional<std::string>& text)
{
    if (!text || text->size() > kMaxFileBytes)
        return fallback();
    auto parsed = parse(*text);
    // The fallback is copied together with its ids, so two fallback results compare equal, while
    // two parses of one text do not.
    return parsed ? std::move(*parsed) : fallback();
}

const StraightUpContent& StraightUpContent::fallback()
{
    static const StraightUpContent content {
        .title = "Straight Up",
        .subhead = "The honest version, before we go any further.",
        .intro = { .lead = "Kiv is local-first.",
            .body = "We do not sell your data or use your conversations to train models. Pictures and web search use outside services from "
                    "the start, as said below; every other outside service only once you enable it, subscribe, or provide your own API "
                    "key.\n\nOutside services can sit in the loop depending on how you set up Kiv:",
            .link = std::nullopt },
        .sections = {
            { .lead = "ElevenLabs — the voices.",
                .body = "When Kiv speaks with an ElevenLabs voice, the text is sent to ElevenLabs and audio is returned. Switch to a local "
                        "voice in Settings to keep voice generation on device.",
                .link = StraightUpLink { .label = "Their privacy policy", .url = "https://elevenlabs.io/privacy" } },
            { .lead = "Cloud chat — only with a key.",
                .body = "Claude models answer through Anthropic's API once you paste an Anthropic key in Models → Cloud API Keys (or set "
                        "ANTHROPIC_API_KEY); what you send in those turns goes to Anthropic, and its terms and privacy policy apply. Remove "
                        "the key to stop. Default chat runs on your own Ollama server, on this computer.",
                .link = std::nullopt },
            { .lead = "Pictures and web search — on from the start.",
                .body = "Without a picture engine of your own (ComfyUI), a picture you ask for is drawn by Pollinations' hosted service, "
                        "which receives its prompt. A web search sends its query to DuckDuckGo. Turn on Local-Only Mode in Settings → "
                        "Security to stop both.",
                .link = std::nullopt },
        },
        .italicNote = "Music and video reach Suno or Runway only once you give Kiv a key for them. Local-Only Mode turns off music, video, "
                      "web search and the hosted picture fallback at once.",
    };
    return content;
}

bool StraightUpContent::sameWording(const StraightUpContent& other) const
{
    // The namespace is spelled out because this member's name hides the free function. Sections
    // must match in number and order.
    return title == other.title && subhead == other.subhead && onboarding::sameWording(intro, other.intro) && italicNote == other.italicNote
        && std::ranges::equal(sections, other.sections, [](const auto& one, const auto& two) { return onboarding::sameWording(one, two); });
}

} // namespace kiv::onboarding
