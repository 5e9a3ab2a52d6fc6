/*
 * Answers a prompt with the local setup model by running a completion program once per call.
 * respond needs both the model file and the runtime, wraps the texts in the model's turn markers,
 * and cleans what comes back with replyIn. Every failure along the way, an empty reply included,
 * ends as nullopt.
 */
#include "KivOnboarding/SetupBrain.h"

#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <filesystem>
#include <system_error>

namespace kiv::onboarding {

namespace fs = std::filesystem;

SetupBrain::SetupBrain(Paths paths, SetupModelManifest manifest)
    : m_paths(std::move(paths))
    , m_manifest(std::move(manifest))
{
}

std::string SetupBrain::modelDestination() const
{
    return (fs::path(m_paths.modelDirectory) / SetupModelManifest::kFileName).string();
}

bool SetupBrain::isModelInstalled() const
{
    std::error_code error;
    auto size = fs::file_size(modelDestination(), error);
    // The size must match the manifest exactly, so a partial download does not count as installed;
    // the contents are not looked at.
    return !error && static_cast<std::int64_t>(size) == m_manifest.size;
}

std::optional<std::string> SetupBrain::modelPath() const
{
    if (!isModelInstalled())
        return std::nullopt;
    return modelDestination();
}

std::string SetupBrain::promptText(std::string_view system, std::string_view prompt)
{
    std::string text = "<start_of_turn>user\n";
    text += system;
    text += "\n\n";
    text += prompt;
    // Ends with the model's turn left open, so the completion that follows is the reply.
    text += "<end_of_turn>\n<start_of_turn>model\n";
    return text;
}

std::string SetupBrain::replyIn(std::string_view output)
{
    // The output may repeat the prompt, so the last marker counts; 6 is the length of "model\n".
    // From "<start_of_turn>model\nHello<end_of_turn>" this and the loop below leave "Hello".
    if (auto marker = output.rfind("model\n"); marker != std::string_view::npos)
        output.remove_prefix(marker + 6);
    for (std::string_view end : { std::string_view("<end_of_turn>"), std::string_view("[end of text]") })
        if (auto at = output.find(end); at != std::string_view::npos)
            output = output.substr(0, at);
    std::string kept;
    kept.reserve(output.size());
    for (char byte : output) {
        // As a signed char, the bytes of UTF-8 letters would be negative and be dropped as control
        // codes.
        auto code = static_cast<unsigned char>(byte);
        if ((code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7f)
            continue;
        kept += byte;
    }
    return text::trimmedWhitespace(kept);
}

std::optional<std::string> SetupBrain::respond(std::string_view prompt, std::string_view system) const
{
    auto model = modelPath();
    if (!model)
        return std::nullopt;
    auto runtime = m_paths.runtime->completionPath();
    if (!runtime)
        return std::nullopt;
    process::SpawnOptions spawn { .program = *runtime,
        .arguments = { "-m", *model, "-p", promptText(system, prompt), "-n", std::to_string(maxTokens), "-t", "4", "--temp", "0.5", "-no-cnv" },
        .error = process::OutputMode::Null };
    process::RunOptions run { .timeout = m_paths.replyLimit, .outputLimit = maxOutputBytes };
    auto result = process::run(spawn, run);
    // A run stopped by the time limit is discarded whole, even if it had printed part of a reply.
    if (!result || !result->status.success() || result->timedOut)
        return std::nullopt;
    auto reply = replyIn(result->standardOutput);
    if (reply.empty())
        return std::nullopt;
    return reply;
}

} // namespace kiv::onboarding
