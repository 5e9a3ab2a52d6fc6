#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::webdesigner::views {

// The lower-case extension of a path's last component: what follows its last
// dot, nothing for a name without one or one that only starts with a dot.
std::string pathExtension(std::string_view path);

// The editor's language for a file, by its extension; "plaintext" for any
// it has no highlighting for.
std::string detectLanguage(std::string_view path);

// Whether the editor opens the file as text, by its extension.
bool isTextFilePath(std::string_view path);

// The calls into the editor page: a file loaded under its project and path,
// the hint shown when no file is chosen. Nothing when the text cannot be
// sent as JSON.
std::optional<std::string> editorLoadCall(std::string_view projectID, std::string_view path, std::string_view content);
inline constexpr std::string_view kEditorClearCall = "window.kivClear && window.kivClear();";

} // namespace kiv::webdesigner::views
