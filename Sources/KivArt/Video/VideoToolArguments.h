#pragma once

#include "KivArtVideo/VideoEbSynth.h"
#include "KivArtVideo/VideoPaths.h"
#include "KivBase/OutputFile.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the video tools read their arguments: a value of another type than
// the definition names is taken as absent and gets its default.
namespace kiv::art::arguments {

using Arguments = nlohmann::json::object_t;

inline const nlohmann::json* find(const Arguments& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &found->second;
}

inline std::optional<std::string> path(const Arguments& args, std::string_view key) { return resolvedPath(find(args, key)); }

// A path argument that is present and inside the allowed roots: its real
// path, else "missing <key>" or the refusal.
inline Expected<std::string> requiredPath(const Arguments& args, std::string_view key, const VideoPathRule& rule)
{
    auto given = path(args, key);
    if (!given)
        return fail("missing " + std::string(key));
    return rule.allowed(*given);
}

// Several path arguments in order: the first missing or refused one decides.
template <std::size_t N>
Expected<std::array<std::string, N>> requiredPaths(const Arguments& args, const std::array<std::string_view, N>& keys, const VideoPathRule& rule)
{
    std::array<std::string, N> found;
    for (std::size_t at = 0; at < N; ++at)
        found[at] = KIV_TRY(requiredPath(args, keys[at], rule));
    return found;
}

// Whether the call asked to replace a file already at its output path.
inline base::Replace replace(const Arguments& args) { return base::replaceRequested(args); }

// Refuses an output path already taken, unless the call asked to replace
// what is there; checked before any work, and again when the result is put
// in its place.
inline Expected<void> freeOutput(const Arguments& args, std::string_view key, const std::string& output)
{
    return base::refuseTaken(key, output, replace(args));
}

// The video a tool reads and the free output path it writes, both inside the
// allowed roots and not the same file, in that order.
inline Expected<std::array<std::string, 2>> videoAndFreeOutput(const Arguments& args, const VideoPathRule& rule)
{
    auto paths = KIV_TRY(requiredPaths<2>(args, { "video_path", "output_path" }, rule));
    KIV_TRY(distinctPaths(paths[1], "output_path", paths[0], "video_path"));
    KIV_TRY(freeOutput(args, "output_path", paths[1]));
    return paths;
}

inline std::int64_t integer(const Arguments& args, std::string_view key, std::int64_t fallback)
{
    const auto* value = find(args, key);
    if (value && value->is_number_integer())
        return value->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX))
                                           : value->get<std::int64_t>();
    return fallback;
}

inline std::optional<std::int64_t> optionalInteger(const Arguments& args, std::string_view key)
{
    const auto* value = find(args, key);
    if (value && value->is_number_integer())
        return integer(args, key, 0);
    return std::nullopt;
}

inline double number(const Arguments& args, std::string_view key, double fallback)
{
    const auto* value = find(args, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

inline bool boolean(const Arguments& args, std::string_view key, bool fallback)
{
    const auto* value = find(args, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// EbSynth's knobs, refused before any run when EbSynth could not use them.
Expected<EbSynthOptions> ebsynthOptions(const Arguments& args);

// The trimmed code, nothing when absent, not text or blank.
std::optional<std::string> code(const Arguments& args);

// `backend` when it names one exactly, else "auto".
std::string backend(const Arguments& args);

} // namespace kiv::art::arguments
