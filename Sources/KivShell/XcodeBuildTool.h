#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// One build of an Xcode project or workspace with the Xcode command-line
// builder at a configured path, its warning and error lines pulled out and a
// short Markdown summary of the result.
class XcodeBuildTool {
public:
    struct Configuration {
        static constexpr int minimumTimeout = 1;
        static constexpr std::size_t minimumMaxOutput = 65'536;

        std::string executable;
        // Seconds, at least minimumTimeout (the runner holds it to 600).
        int timeout;
        // Bytes kept from each stream, at least minimumMaxOutput.
        std::size_t maxOutput;

        explicit Configuration(std::string executable = "/usr/bin/xcodebuild", int timeout = 600, std::size_t maxOutput = 1024 * 1024);
    };

    struct BuildSummary {
        bool succeeded { false };
        std::int32_t exitCode { 0 };
        std::size_t warningCount { 0 };
        std::size_t errorCount { 0 };
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
        std::string stdout;
        std::string stderr;
        bool timedOut { false };

        std::string markdown(std::size_t maxWarnings = 10, std::size_t maxErrors = 20, std::size_t tailLines = 20) const;

        friend bool operator==(const BuildSummary&, const BuildSummary&) = default;
    };

    // Offered to callers that turn a summary into an error; a build itself never raises it.
    struct BuildError {
        enum class Kind {
            launchFailed,
            timedOut,
        };
        Kind kind;
        std::string message {};
        int seconds { 0 };

        friend bool operator==(const BuildError&, const BuildError&) = default;
    };

    explicit XcodeBuildTool(Configuration configuration = Configuration());

    const Configuration& configuration() const { return m_configuration; }

    BuildSummary buildAndDeploy(const std::optional<std::string>& project, const std::optional<std::string>& workspace, const std::string& scheme,
        const std::string& destination, const std::optional<std::string>& configuration, const std::vector<std::string>& extraArgs);

private:
    const Configuration m_configuration;
    // One build at a time.
    std::mutex m_mutex;
};

} // namespace kiv::shell
