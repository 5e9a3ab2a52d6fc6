/*
 * Works out what the desktop shell shows and how much room it gets: drawer height, dock insets,
 * which apps get page layout or a dock tile, and the status, transcript and share texts. The
 * functions are free and keep nothing between calls, so they can be called in any order. Choices
 * by app go through fixed id lists or the registry's default dock order. The two text-shortening
 * functions share one grapheme splitter, and the truncating one also measures wrapped lines with
 * the caller's font.
 */
#include "KivDesktop/Shell/ShellLayout.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDock/DockPosition.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace kiv::desktop::shell {
namespace {

constexpr std::array<std::string_view, 10> kFillIDs { "ai.qavo.apps.canvas", "ai.qavo.apps.halftone", "ai.qavo.apps.intersector",
    "ai.qavo.apps.spawner", "ai.qavo.apps.zevud3e", "ai.qavo.apps.webdesigner", "kiv.world", "kiv.kairos", "ai.qavo.apps.vovuvirodi",
    "kiv.draft.particle_stage" };
// Kept apart from the fill list, though an id in either list turns page layout off.
constexpr std::array<std::string_view, 5> kSelfLayoutIDs { "kiv.memory", "kiv.agents", "kiv.settings", "kiv.activity", "kiv.chats" };

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

bool isDefaultDockID(const std::string& id)
{
    const auto& ids = appkit::KivAppRegistry::defaultDockOrderIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Proportional only between icon sizes 22.5 and 35: a 30 point icon gives 12, a 48 point icon
// stops at 14.
double labelSize(double iconSize)
{
    return std::clamp(0.4 * iconSize, 9.0, 14.0);
}

// Lays the text out without drawing it. Each line needs its width before the next is created,
// because the width decides where the following line starts.
int linesNeeded(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Offsets are in UTF-16 units, one per user-visible character, so cutting at one never splits a
// surrogate pair or a combined emoji. The end of the text is left out, and empty text gives an
// empty list.
std::vector<qsizetype> graphemeStarts(const QString& text)
{
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (auto at = finder.position(); at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    return starts;
}

} // namespace

// In a short window the minimum wins, so the result can exceed the window height less the
// headroom.
double maxDrawerHeight(double windowHeight)
{
    return std::max(windowHeight - kDrawerHeadroom, kMinDrawerHeight);
}

EdgeInsets canvasDockInsets(std::string_view position, double iconSize, bool autoHide)
{
    // An unknown position string counts as left, not as hidden.
    auto edge = dock::dockPositionFromRaw(position).value_or(dock::DockPosition::left);
    if (edge == dock::DockPosition::hidden || autoHide)
        return {};
    double label = labelSize(iconSize);
    bool vertical = edge == dock::DockPosition::left || edge == dock::DockPosition::right;
    // On a side edge the label's width can outgrow the icon: at icon size 48 the label is 14, so
    // 75.6 beats 56. On top or bottom the label stacks with the icon: 48 + 14 + 11 = 73.
    double thickness = vertical ? std::max(iconSize + 8, label * 5.4) : iconSize + label + 11;
    double inset = thickness + kDockInsetMargin;
    EdgeInsets insets;
    switch (edge) {
    case dock::DockPosition::left:
        insets.leading = inset;
        break;
    case dock::DockPosition::right:
        insets.trailing = inset;
        break;
    case dock::DockPosition::top:
        insets.top = inset;
        break;
    case dock::DockPosition::bottom:
        insets.bottom = inset;
        break;
    case dock::DockPosition::hidden:
        break;
    }
    return insets;
}

// Changes with either the app or the token, so reloading the same app still gives a new identity:
// "kiv.chats#3" becomes "kiv.chats#4".
std::string canvasZoneIdentity(const std::optional<std::string>& activeAppID, int reloadToken)
{
    std::string identity = activeAppID.value_or("empty");
    identity.append("#").append(std::to_string(reloadToken));
    return identity;
}

// An id in neither list, such as a newly installed app's, gets page layout.
bool pageLayoutEnabled(std::string_view appID)
{
    return !contains(kFillIDs, appID) && !contains(kSelfLayoutIDs, appID);
}

bool showsCanvasChromeBar(std::string_view appID)
{
    return appID == kCanvasAppID;
}

std::vector<std::string> dockAppIDs(const std::vector<std::string>& installed, bool developerMode)
{
    if (developerMode)
        return installed;
    // Keeps the installed order; the default dock order serves only as a membership test here.
    std::vector<std::string> shown;
    for (const auto& id : installed)
        if (isDefaultDockID(id) || std::string_view(id).starts_with(kDraftPrefix))
            shown.push_back(id);
    return shown;
}

// The flags may overlap; speaking outranks thinking, which outranks listening.
std::optional<VoiceStatusLabel> voiceStatusLabel(bool isSpeaking, bool isThinking, bool isListening)
{
    if (isSpeaking)
        return VoiceStatusLabel { QStringLiteral("Speaking"), QStringLiteral("#0a84ff") };
    if (isThinking)
        return VoiceStatusLabel { QStringLiteral("Thinking"), QStringLiteral("#ffd60a") };
    if (isListening)
        return VoiceStatusLabel { QStringLiteral("Listening"), QStringLiteral("#30d158") };
    return std::nullopt;
}

std::optional<QString> speakingTail(const QString& lastUtterance)
{
    auto trimmed = lastUtterance.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    auto starts = graphemeStarts(trimmed);
    // Counts graphemes rather than UTF-16 units, so an emoji made of several units uses up one
    // place of the limit.
    if (starts.size() <= kSpeakingTailLength)
        return trimmed;
    return trimmed.mid(starts[starts.size() - kSpeakingTailLength]);
}

QString headTruncated(const QString& text, const QFont& font, double width, int maxLines)
{
    if (text.isEmpty() || linesNeeded(text, font, width) <= maxLines)
        return text;
    const QString ellipsis = QStringLiteral("…");
    auto starts = graphemeStarts(text);
    // The earliest start whose tail still fits: fitting only grows as the
    // tail shrinks, so a binary search finds it.
    std::size_t low = 1;
    // Start 0 is already ruled out, since the whole text did not fit. The last grapheme is the
    // fallback and is not measured itself.
    std::size_t high = starts.size() - 1;
    while (low < high) {
        auto middle = (low + high) / 2;
        // The ellipsis is measured with the tail because it takes up room on the first line.
        if (linesNeeded(ellipsis + text.mid(starts[middle]), font, width) <= maxLines)
            high = middle;
        else
            low = middle + 1;
    }
    return ellipsis + text.mid(starts[low]);
}

std::optional<QString> canvasShareText(const QString& title, const QString& content)
{
    auto cleanTitle = title.trimmed();
    auto cleanContent = content.trimmed();
    if (cleanTitle.isEmpty() && cleanContent.isEmpty())
        return std::nullopt;
    bool realTitle = !cleanTitle.isEmpty() && cleanTitle != QStringLiteral("Untitled");
    auto lowered = cleanContent.toLower();
    // Page markup counts only at the start of the content, but an embedded data URI counts
    // anywhere. Such content is never shared as text; a real title goes out alone.
    bool pageOrMedia = lowered.startsWith(QStringLiteral("<!doctype")) || lowered.startsWith(QStringLiteral("<html"))
        || lowered.contains(QStringLiteral("data:image/")) || lowered.contains(QStringLiteral("data:audio/"))
        || lowered.contains(QStringLiteral("data:video/"));
    if (pageOrMedia)
        return realTitle ? std::optional(cleanTitle) : std::nullopt;
    if (!realTitle)
        return cleanContent;
    if (!cleanContent.isEmpty())
        return cleanTitle + QStringLiteral("\n\n") + cleanContent;
    return cleanTitle;
}

} // namespace kiv::desktop::shell
