#pragma once

#include <QFont>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// The measures and small decisions of the desktop shell's composition, kept
// apart from the views so they can be read and checked on their own.
namespace shell {

inline constexpr std::string_view kCanvasAppID = "ai.qavo.apps.canvas";
inline constexpr std::string_view kStoreAppID = "kiv.virurodo";
inline constexpr std::string_view kDraftPrefix = "kiv.draft.";
inline constexpr double kMinDrawerHeight = 100;
inline constexpr double kDrawerHeadroom = 100;
inline constexpr double kDockInsetMargin = 24;
inline constexpr double kBottomDockLift = 96;
inline constexpr std::size_t kSpeakingTailLength = 220;

// The transcript drawer may grow to the window's height less 100, never
// below 100.
double maxDrawerHeight(double windowHeight);

// Edge insets that keep the canvas zone clear of a pinned dock.
struct EdgeInsets {
    double top { 0 };
    double leading { 0 };
    double bottom { 0 };
    double trailing { 0 };
    bool operator==(const EdgeInsets&) const = default;
};
// `position` is the stored dock position as the dock reads it.
EdgeInsets canvasDockInsets(std::string_view position, double iconSize, bool autoHide);

// "<app id or empty>#<reload token>": a change rebuilds the zone.
std::string canvasZoneIdentity(const std::optional<std::string>& activeAppID, int reloadToken);
// False for the apps that fill the zone or lay out their own pages.
bool pageLayoutEnabled(std::string_view appID);
bool showsCanvasChromeBar(std::string_view appID);

// The dock's apps out of the installed ones, order kept: all of them in
// developer mode, else the default dock ids and module drafts.
std::vector<std::string> dockAppIDs(const std::vector<std::string>& installed, bool developerMode);

// What the voice pill says: the first of speaking, thinking, listening.
struct VoiceStatusLabel {
    QString text;
    QString color;
};
std::optional<VoiceStatusLabel> voiceStatusLabel(bool isSpeaking, bool isThinking, bool isListening);
// The trimmed last reply, its last 220 user-perceived characters when longer.
std::optional<QString> speakingTail(const QString& lastUtterance);
// The end of `text` that fits `maxLines` lines of `width` in `font`, cut at
// the head with an ellipsis so the newest words stay visible.
QString headTruncated(const QString& text, const QFont& font, double width, int maxLines);

// What the canvas's Share offers as text, or none.
std::optional<QString> canvasShareText(const QString& title, const QString& content);

} // namespace shell
} // namespace kiv::desktop
