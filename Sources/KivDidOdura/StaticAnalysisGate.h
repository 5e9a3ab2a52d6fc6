#pragma once

#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

// A lint over a bundle's files before it is published: it flags process
// spawning, runtime loading, inline assembly, credentials in source, system
// paths and prebuilt binaries. It only reads files. It is not a sandbox: a
// module that passes can still do harm, and the report says so.
class StaticAnalysisGate {
public:
    enum class Severity {
        info,
        warn,
        block,
    };

    struct Finding {
        std::string ruleId;
        Severity severity { Severity::info };
        // Relative to the bundle folder, "/"-separated.
        std::string file;
        // 1-based line of the match start; 0 for a whole-file finding.
        std::size_t line { 0 };
        std::string snippet;
        std::string message;

        friend bool operator==(const Finding&, const Finding&) = default;
    };

    struct Report {
        static constexpr std::string_view kHeader = "Static analysis is a lint over the module's source files, not a sandbox: "
                                                    "it catches obvious misuse and cannot prove a module safe.";

        std::string bundlePath;
        std::vector<Finding> findings;
        time::TimePoint scannedAt;

        bool hasBlockers() const { return blockerCount() > 0; }
        std::size_t blockerCount() const;
        std::size_t warningCount() const;
        // The header line, then one line per finding.
        std::string text() const;

        friend bool operator==(const Report&, const Report&) = default;
    };

    struct ScanError {
        std::string path;
        std::string description() const { return "Static analysis could not read bundle: " + path; }
    };

    // Walks the bundle (hidden entries skipped) and reports what the rules
    // find; fails only when the folder cannot be listed at all.
    static std::expected<Report, ScanError> scan(const std::string& bundleDir);

    // What one source file yields, for the rules that apply to its path.
    static std::vector<Finding> scanSource(const std::string& relativePath, std::string_view text);
};

std::string_view rawValue(StaticAnalysisGate::Severity severity);
std::optional<StaticAnalysisGate::Severity> severityFromRawValue(std::string_view text);

nlohmann::json toJson(const StaticAnalysisGate::Finding& finding);
nlohmann::json toJson(const StaticAnalysisGate::Report& report);
std::optional<StaticAnalysisGate::Finding> findingFromJson(const nlohmann::json& value);
std::optional<StaticAnalysisGate::Report> reportFromJson(const nlohmann::json& value);

} // namespace kiv::didodura
