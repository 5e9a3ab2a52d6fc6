#pragma once

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// A kind of line the program may write at its default level: the text every
// line of the kind holds, and what it tells the person reading it.
struct LogLineKind {
    std::string_view marker;
    std::string_view tells;
};

// What a start writes before the first turn, headless or with the window;
// a line of any other kind is chatter the person did not need.
inline const std::vector<LogLineKind>& startLineKinds()
{
    static const std::vector<LogLineKind> kinds {
        { "running the brain without a window", "how it runs" },
        { "[Kiv] Data folder: ", "where the data and the settings are" },
        { "[Gateway] Brain online — gateway listening on ", "the port" },
        { "Pairing TLS port ", "the paired devices' port" },
        { "[Ollama] detected at ", "the model server found" },
        { "[Ollama] the model server at ", "the model server not found, with what waits for it and the fix" },
        { "[Ollama] Kiv cannot use the local model server: ", "what answers at the model server's address instead, and the fix" },
        { "[ZuZ·Index] Embedding encoder: the built-in fallback", "how memories are embedded while the server lacks the embedding model" },
        { "[Launch] First frame shown ", "the window is up, and how soon" },
        { "[WebSandbox] Web pages ", "that web pages are off or run without Chromium's sandbox, and why" },
        { "[AudioEngine] No audio capture device found", "what is off and why" },
        { "[Voice] no session bus", "what is off and why" },
        { "No app attestation key is set up", "what is off and why" },
        { "no terminal coder CLI was found on PATH", "what is off and why" },
        { "Off until switched on: ", "what is off and where to switch it on" },
        { "[Prewarm] active-model lock: ", "the model that answers" },
        { "[StreamStore] ", "the event stream's size, which the Activity window reads" },
        { "[Memory] The memory's passes made for ", "the model the memory's passes run on in place of one the server lacks" },
        { "[Memory] The memory's background passes wait for a chat model", "that the memory's passes wait, and the model to pull" },
    };
    return kinds;
}

// What a turn, the memory's work on it and on the day's chats, and a stop write.
inline const std::vector<LogLineKind>& turnAndStopLineKinds()
{
    static const std::vector<LogLineKind> kinds {
        { "[Gateway] POST /v1/chat/stream from ", "who asked for the turn (a caller that is not the desktop)" },
        { "[ChatStream] turn ", "the turn's model and how it ended" },
        { "[Memory] The memory's passes made for ", "the model the memory's passes run on in place of one the server lacks" },
        { "[Memory] The memory's background passes wait for a chat model", "that the memory's passes wait, and the model to pull" },
        { " not written one by one: ", "how many more requests or turns came, from which addresses and how they ended, when they came too fast to write each" },
        { "[ZuZ·Librarian] ", "what the memory took from the turn" },
        { "] Learned ", "what the memory learned from the chats" },
        { "[Shutdown] Graceful shutdown complete in ", "the stop, how long it took and its limit" },
    };
    return kinds;
}

// The lines of `lines` that hold no kind's marker.
inline std::vector<std::string> linesOfNoKind(const std::vector<std::string>& lines, const std::vector<LogLineKind>& kinds)
{
    std::vector<std::string> strays;
    for (const auto& line : lines) {
        const bool known = std::any_of(kinds.begin(), kinds.end(), [&](const LogLineKind& kind) { return line.find(kind.marker) != std::string::npos; });
        if (!known)
            strays.push_back(line);
    }
    return strays;
}

// A line of the program's one style: "[Brain.LEVEL] [Area] text". The area
// is a name of the program's own, not a bundle id ("[ai.qavo.Kiv]") and not
// a level a second time ("[PairingListener/debug]"); the text names no part
// a second time ("[Mesh] [Mesh.listener] ...", "Brain: port ...").
inline bool readsInTheOneStyle(const std::string& line)
{
    static const std::regex style(R"(^\[Brain\.(DEBUG|INFO|WARN|ERROR)\] \[([^\]\s][^\]]*)\] (?!\[)(?![A-Z][^\s:\[\]]*: ).+$)");
    static const std::regex foreignArea(R"(^[a-z][a-z0-9-]*\.[A-Za-z0-9.-]+$|/(debug|info|warn|error|DEBUG|INFO|WARN|ERROR)$)");
    std::smatch match;
    if (!std::regex_search(line, match, style))
        return false;
    return !std::regex_search(match[2].str(), foreignArea);
}

} // namespace kiv::test
