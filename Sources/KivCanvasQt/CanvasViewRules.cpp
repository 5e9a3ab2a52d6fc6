/*
 * Works out titles, share choices and colours from the arguments alone, keeping no state between
 * calls. The colour functions each hand byMode() one colour per theme mode, in the order white,
 * glass, black, jetBlack. shareChoice() touches the file system only through the test its caller
 * passes in.
 */
#include "KivCanvasQt/CanvasViewRules.h"

#include "KivText/Text.h"

namespace kiv::canvas::views {

namespace {

constexpr std::string_view kStageSeparator = " \u2014 ";

theme::Rgba byMode(theme::ThemeMode mode, theme::Rgba white, theme::Rgba glass, theme::Rgba black, theme::Rgba jetBlack)
{
    switch (mode) {
    case theme::ThemeMode::white:
        return white;
    case theme::ThemeMode::glass:
        return glass;
    case theme::ThemeMode::black:
        return black;
    case theme::ThemeMode::jetBlack:
        return jetBlack;
    }
    // Reached only by a value outside the four modes.
    return glass;
}

} // namespace

bool isBlank(std::string_view text)
{
    return text::trimmedWhitespace(text).empty();
}

std::string titleForStage(std::string_view currentTitle, std::string_view stageName)
{
    // Cutting at the first separator makes stages replace each other instead of piling up: "Chart
    // — Draft" with stage "Final" gives "Chart — Final". Without a separator, find() gives npos
    // and the whole title is kept.
    auto base = currentTitle.substr(0, currentTitle.find(kStageSeparator));
    std::string title(base);
    title += kStageSeparator;
    title += stageName;
    return title;
}

ShareChoice shareChoice(const std::optional<std::string>& attachmentPath, std::string_view title, std::string_view content,
    const FileExists& exists)
{
    ShareChoice choice;
    choice.tooltip = attachmentPath ? "Share file\u2026" : "Share canvas\u2026";
    if (attachmentPath && !attachmentPath->empty() && exists(*attachmentPath)) {
        choice.kind = ShareKind::file;
        choice.payload = *attachmentPath;
        return choice;
    }
    // The kind is still none here, so a title without content is not offered.
    if (isBlank(content))
        return choice;
    choice.kind = ShareKind::text;
    choice.payload = title.empty() ? std::string(content) : std::string(title) + "\n\n" + std::string(content);
    return choice;
}

theme::Rgba previewBackground(theme::ThemeMode mode)
{
    return byMode(mode, theme::kWhite, theme::grey(0.14), theme::grey(0.16), theme::kBlack);
}

theme::Rgba timelineFill(theme::ThemeMode mode)
{
    return byMode(mode, theme::kBlack.withOpacity(0.03), theme::kWhite.withOpacity(0.04), theme::kWhite.withOpacity(0.02),
        theme::kWhite.withOpacity(0.07));
}

theme::Rgba cardOutline(theme::ThemeMode mode)
{
    return byMode(mode, theme::kBlack.withOpacity(0.06), theme::kWhite.withOpacity(0.06), theme::kWhite.withOpacity(0.04),
        theme::kWhite.withOpacity(0.12));
}

} // namespace kiv::canvas::views
