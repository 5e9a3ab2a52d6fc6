#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// Lists, searches and runs the user's shortcuts through the Shortcuts
// command-line program at a configured path; every failure comes back as a
// text beginning "Error: ".
class ShortcutsManager {
public:
    enum class LogLevel {
        info,
        warn,
    };
    using Logger = std::function<void(LogLevel, const std::string&)>;

    struct Configuration {
        static constexpr int minimumTimeout = 1;

        std::string executable;
        // Seconds, at least minimumTimeout (the runner holds it to 600).
        int timeout;
        Logger logger;

        explicit Configuration(std::string executable = "/usr/bin/shortcuts", int timeout = 60, Logger logger = {});
    };

    struct ShortcutInfo {
        std::string name;
        std::optional<std::string> folder;

        friend bool operator==(const ShortcutInfo&, const ShortcutInfo&) = default;
    };

    explicit ShortcutsManager(Configuration configuration = Configuration());

    const Configuration& configuration() const { return m_configuration; }

    std::vector<ShortcutInfo> listShortcuts();
    std::vector<ShortcutInfo> searchShortcuts(const std::string& query);
    std::string runShortcut(const std::string& name, const std::optional<std::string>& input = std::nullopt);
    std::string runShortcutWithFile(const std::string& name, const std::string& filePath);

private:
    std::vector<ShortcutInfo> listed();
    std::string runProcess(std::vector<std::string> args);
    void log(LogLevel level, const std::string& message) const;

    const Configuration m_configuration;
    // One run at a time.
    std::mutex m_mutex;
};

} // namespace kiv::shell
