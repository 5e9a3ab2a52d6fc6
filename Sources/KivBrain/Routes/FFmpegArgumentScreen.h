#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

inline constexpr std::string_view ffmpegInputPlaceholder = "{INPUT}";
inline constexpr std::string_view ffmpegOutputPlaceholder = "{OUTPUT}";

// The screen that follows the character rules over ffmpeg's arguments.
// ffmpeg's option, filter-graph, muxer and protocol parsers each unquote,
// unescape and split values in their own way, so rather than follow them
// this refuses what could let any of them reach a file of its own choosing:
// quotes and escapes, a "/" that could begin a path, options, formats and
// filters that read or write files or load code, and every output but
// {OUTPUT}. Nothing when the arguments may run.
std::optional<std::string> ffmpegArgumentRefusal(const std::vector<std::string>& args, std::string_view outputExtension);

// The arguments with each input limited to plain files and to formats that
// name no other files, so an uploaded playlist or list cannot send ffmpeg
// elsewhere. Expects arguments the screen passed.
std::vector<std::string> withInputsLimited(const std::vector<std::string>& args);

} // namespace kiv::brain
