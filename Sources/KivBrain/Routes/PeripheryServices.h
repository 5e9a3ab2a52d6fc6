#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::brain {

class BrainLog;
class CreationsStore;
class FFmpegExec;

// The on-device voices of the voice subsystem, as the speech route reaches
// them. Empty slots answer as a machine without voices: no clean-up beyond
// trimming and no audio.
struct SpeechSlots {
    // Markdown and link targets removed before speaking.
    std::function<std::string(const std::string& text)> cleanForSpeech;
    // Starts loading the voices on the first call; later calls return at once.
    std::function<void()> loadModels;
    // WAV bytes in the agent's voice (the default voice when it has none), or
    // nothing when no voice is loaded.
    std::function<std::optional<std::string>(const std::string& text, const std::string& agentID, float speed)> synthesize;
};

// Starts the developer rebuild-and-restart of the program from a source tree.
using RebuildTrigger = std::function<void(const std::string& workDirectory)>;

// What the companion, speech, ffmpeg and creations routes read beyond the
// gateway's own services.
struct PeripheryServices {
    // The settings domain the walkie-talkie routes read; unset reads as
    // every setting at its default.
    std::optional<defaults::UserDefaults> settings;
    BrainLog* log { nullptr };
    // Where a relay's coding-agent task runs when "kiv.wt.ccWorkDir" is unset.
    std::string currentDirectory;
    SpeechSlots speech;
    RebuildTrigger rebuild;
    // The ffmpeg route's runs and what each ffmpeg said of its options.
    std::shared_ptr<FFmpegExec> ffmpeg;
    std::shared_ptr<CreationsStore> creations;
};

} // namespace kiv::brain
