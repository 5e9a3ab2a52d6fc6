/*
 * Routes a tool call by name to the method that carries it out, and holds the argument readers and
 * answer builders those methods share. The readers replace some unusable values with a default and
 * refuse others with a message that names the argument. Results and errors become text in
 * answerJSON, and a failed step goes through failureJSON first, which decides whether the caller
 * sees the step's error or that the job was stopped.
 */
#include "KivArtVideo/VideoAnimationTools.h"

#include "KivArtVideo/VideoToolArguments.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv::art {

namespace arguments {

Expected<EbSynthOptions> ebsynthOptions(const Arguments& args)
{
    EbSynthOptions options;
    options.weight = number(args, "weight", options.weight);
    options.uniformity = number(args, "uniformity", options.uniformity);
    options.patchSize = integer(args, "patch_size", options.patchSize);
    // Zero is accepted. NaN compares false with 0 and would slip past `value < 0` alone, hence the
    // finiteness test; carrying the name with the value lets the message say which of the two was
    // refused.
    for (auto [name, value] : { std::pair<std::string_view, double> { "weight", options.weight }, { "uniformity", options.uniformity } }) {
        if (!std::isfinite(value) || value < 0)
            return fail(fmt::format("{} must be a finite number of 0 or more (got {})", name, decimalText(value)));
    }
    // An odd side gives the patch a centre pixel: 3, 5 and 31 pass, while 4 and 33 are refused.
    if (options.patchSize < 3 || options.patchSize > 31 || options.patchSize % 2 == 0)
        return fail(fmt::format("patch_size must be odd, from 3 to 31 (got {})", options.patchSize));
    return options;
}

std::optional<std::string> code(const Arguments& args)
{
    const auto* value = find(args, "code");
    // Absent, non-string and blank code all read as none, so callers have a single case to report.
    if (!value || !value->is_string())
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(value->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::string backend(const Arguments& args)
{
    const auto* value = find(args, "backend");
    if (value && value->is_string()) {
        const auto& name = value->get_ref<const std::string&>();
        // The match is exact: "svg" is kept, while "SVG", an unknown name or a number becomes
        // "auto" instead of an error.
        for (std::string_view known : { "auto", "p5js", "svg", "glsl", "blender" }) {
            if (name == known)
                return name;
        }
    }
    return "auto";
}

} // namespace arguments

std::string answerJSON(const nlohmann::json& answer)
{
    // When encoding yields nothing, the fixed literal still gives the caller valid JSON to parse.
    auto text = json::checkedDump(answer);
    return text ? *text : std::string(R"({"ok":false,"error":"json encoding failed"})");
}

std::string VideoAnimationTools::errorJSON(const std::string& message) { return answerJSON({ { "ok", false }, { "error", message } }); }

VideoAnimationTools::VideoAnimationTools(Parts parts)
    : m_parts(std::move(parts))
{
}

std::string VideoAnimationTools::failureJSON(std::string_view tool, const std::string& message, const std::stop_token& stop) const
{
    // The token is read when the failure is reported, so an unrelated error that coincides with a
    // stop request is answered as stopped too.
    if (!stop.stop_requested())
        return errorJSON(message);
    if (m_parts.log)
        m_parts.log(fmt::format("[Video] {} stopped with its turn: {}", tool, message));
    return errorJSON(std::string(kStopped));
}

std::string VideoAnimationTools::execute(const std::string& toolName, const Arguments& args, std::stop_token stop) const
{
    if (toolName == "video_extract_frames")
        return execExtract(args, stop);
    if (toolName == "video_apply_preset")
        return execApplyPreset(args, stop);
    if (toolName == "video_reassemble")
        return execReassemble(args, stop);
    if (toolName == "video_animate_preset")
        return execAnimatePreset(args, stop);
    if (toolName == "video_animate_ebsynth")
        return execAnimateEbsynth(args, stop);
    if (toolName == "video_animate_ebsynth_multi")
        return execAnimateEbsynthMulti(args, stop);
    if (toolName == "video_stylize_frame")
        return execStylizeFrame(args);
    if (toolName == "video_animate_generative")
        return execAnimateGenerative(args, stop);
    if (toolName == "video_ebsynth_status")
        return execEbsynthStatus();
    return fmt::format("Unknown video animation tool: {}", toolName);
}

std::string VideoAnimationTools::execEbsynthStatus() const
{
    // The files are tested on each call, so a program built into the expected folder later is
    // found without a restart.
    if (auto binary = m_parts.ebsynth.resolver().binaryPath())
        return answerJSON({ { "ok", true }, { "available", true }, { "binary_path", *binary } });
    return answerJSON({ { "ok", false }, { "available", false }, { "install_hint", EbSynthResolver::installHint() } });
}

} // namespace kiv::art
