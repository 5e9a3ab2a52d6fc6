#pragma once

namespace kiv::notify::forge {

// The build-progress notices posted on the default centre by the canvas and
// module tools, the coding-agent queue, engine and custody, and read by the
// chat and the desktop shell. One place for their names.
inline constexpr char kStarted[] = "kiv.forge.started";
inline constexpr char kThinking[] = "kiv.forge.thinking";
inline constexpr char kFileWrote[] = "kiv.forge.fileWrote";
inline constexpr char kCompiling[] = "kiv.forge.compiling";
inline constexpr char kInstalling[] = "kiv.forge.installing";
inline constexpr char kCompleted[] = "kiv.forge.completed";
inline constexpr char kFailed[] = "kiv.forge.failed";
inline constexpr char kDispatched[] = "kiv.zuraziru.dispatched";
inline constexpr char kClaimed[] = "kiv.zuraziru.claimed";

} // namespace kiv::notify::forge
