#pragma once

#include "KivTheme/ThemeMode.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The decisions of the canvas's small views, apart from Qt so they can be
// checked on their own: what counts as nothing to show, the title a tapped
// stage gives, what Share offers and the colours each theme mode picks.
namespace kiv::canvas::views {

// Nothing but Unicode white space and line breaks.
bool isBlank(std::string_view text);

// The part of the title before the first " — " (or all of it), then
// " — " and the stage's name.
std::string titleForStage(std::string_view currentTitle, std::string_view stageName);

enum class ShareKind {
    file,
    text,
    none,
};

struct ShareChoice {
    ShareKind kind { ShareKind::none };
    // The file's path or the text; empty for none.
    std::string payload;
    std::string tooltip;
};

using FileExists = std::function<bool(const std::string& path)>;

// A file that exists comes first, then the text (the title, a blank line
// and the untrimmed content; the content alone without a title), else
// nothing. The tooltip names a file whenever a path was given.
ShareChoice shareChoice(const std::optional<std::string>& attachmentPath, std::string_view title, std::string_view content,
    const FileExists& exists);

// The preview's background: white, 14 % grey, 16 % grey, black.
theme::Rgba previewBackground(theme::ThemeMode mode);
// The timeline strip's background, also the fill of a card not selected.
theme::Rgba timelineFill(theme::ThemeMode mode);
// Every card's outline, selected or not.
theme::Rgba cardOutline(theme::ThemeMode mode);

} // namespace kiv::canvas::views
