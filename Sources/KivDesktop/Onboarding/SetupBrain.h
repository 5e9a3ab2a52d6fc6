#pragma once

#include "KivOnboarding/SetupModelManifest.h"
#include "KivOnboarding/SetupModelRuntime.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// The small setup model: where its file lives, whether it is installed,
// and a one-shot reply, one llama-completion run per reply.
class SetupBrain {
public:
    static constexpr std::string_view modelID = "kiv:setup-brain";
    static constexpr int maxTokens = 80;
    static constexpr std::chrono::seconds timeout { 25 };
    static constexpr std::size_t maxOutputBytes = 1024 * 1024;
    static constexpr std::string_view defaultSystemPrompt
        = "You are Vello, the friendly onboarding assistant inside Kiv — a private AI desktop app. The user just opened the app for the "
          "first time. A larger AI model is downloading in the background. Your job: be warm, concise, and reassuring. Reply in 1-2 "
          "short sentences. Do not invent features. Never mention that you are a Google model.";

    struct Paths {
        // The model's own folder, <XDG data home>/Kiv/setup-brain.
        std::string modelDirectory;
        const SetupModelRuntime* runtime { nullptr };
        // How long one reply may run.
        std::chrono::milliseconds replyLimit { timeout };
    };

    SetupBrain(Paths paths, SetupModelManifest manifest);

    // Where the download puts the file; the folder is not made here.
    std::string modelDestination() const;
    // A file there of exactly the manifest's size.
    bool isModelInstalled() const;
    // The installed model file, or nothing.
    std::optional<std::string> modelPath() const;
    // The model and the runtime that runs it are both there.
    bool isAvailable() const { return modelPath() && m_paths.runtime->completionPath(); }
    const SetupModelManifest& manifest() const { return m_manifest; }
    const SetupModelRuntime& runtime() const { return *m_paths.runtime; }

    // The model's reply to `prompt` with `system` at the head of the turn,
    // used as given; nothing when the model or the runtime is missing, the
    // run fails or times out, or the reply is empty.
    std::optional<std::string> respond(std::string_view prompt, std::string_view system) const;

    // The single user turn of the Gemma chat format.
    static std::string promptText(std::string_view system, std::string_view prompt);
    // The reply inside llama-completion's output: after the last "model\n",
    // before the first "<end_of_turn>" or "[end of text]", trimmed, without
    // control characters other than line feed and tab.
    static std::string replyIn(std::string_view output);

private:
    Paths m_paths;
    SetupModelManifest m_manifest;
};

} // namespace kiv::onboarding
