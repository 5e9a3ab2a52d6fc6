#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"

#include <string>

namespace kiv::memorylab {

// Where the lab keeps its files under the program's "Kiv" support folder:
// the evaluation root with its corpora and fixture sets, and the receipts of
// promoted knob settings (apart from the module bundles' folder, which lists
// what it holds as installable modules).
struct LabLayout {
    std::string support;

    std::string evalRoot() const { return support + "/memory-eval"; }
    std::string corporaDirectory() const { return evalRoot() + "/corpora"; }
    std::string fixturesDirectory() const { return evalRoot() + "/fixtures"; }
    std::string receiptsDirectory() const { return support + "/published-modules/memory-retriever"; }
};

// A moment as the lab's file and folder names carry it: ISO-8601 UTC, whole
// seconds, every colon a hyphen ("2026-12-15T18-20-05Z").
std::string labStamp(time::TimePoint moment);

// Writes the value pretty-printed with sorted keys in one atomic write (a
// temporary file, flushed, renamed over the path), the file 0600 and any
// folder it creates 0700. A failure names the path and leaves no part file.
Expected<void> writeLabJson(const std::string& path, const nlohmann::json& value);

} // namespace kiv::memorylab
