#pragma once

#include "KivBase/KIVLog.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// How the log names an outside server and what its absence stops.
struct ServerDescription {
    std::string area; // the log's area for its lines: "Ollama"
    std::string name; // "the local model server (Ollama) at 127.0.0.1:11434"
    std::string waiting; // what cannot run without it
    std::string fix; // how to bring it back
    std::string resumed {}; // what runs again once it answers
};

// One line for the caller's log to write.
struct OutageLine {
    LogLevel level;
    std::string area;
    std::string text;

    // "[area] text", for a log whose messages carry their area.
    std::string withArea() const { return "[" + area + "] " + text; }
};

// Whether an outside server answers, as every part of the program that calls
// it finds, so that the log tells an outage once whichever part meets it: the
// first call that finds the server away gets the one warning (what waits and
// the fix), every further failure a debug line that counts it, and the first
// call that finds it back the one line that says so. Parts name the server by
// its base URL; the state is the process's, as the server is.
class ServerOutage {
public:
    // How `server` is named in the lines; one without a description is named by its URL.
    static void describe(std::string_view server, ServerDescription description);

    // A call of `part` found `server` away for `cause`.
    static OutageLine away(std::string_view server, std::string_view part, std::string_view cause);
    // A call of `part` reached `server`; a line only when that ends an outage.
    static std::optional<OutageLine> answered(std::string_view server, std::string_view part);

    // True once per server, for the part that announces it when the program
    // first finds it: false once an outage's end has told it already.
    static bool firstSeen(std::string_view server);

    static bool isAway(std::string_view server);

    // Writes `line` through the leveled logger.
    static void write(const OutageLine& line) { KIVLog::write(line.level, line.text, line.area); }
};

} // namespace kiv::base
