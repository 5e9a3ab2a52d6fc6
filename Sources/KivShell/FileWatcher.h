#pragma once

#include "KivBase/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv::shell {

// One change under a watched tree, with flag bits in the event-stream values
// the development tools test for.
struct FileChange {
    // The kernel dropped events, or more piled up than a batch holds: the
    // tree under `path` must be looked at again as a whole.
    static constexpr std::uint32_t mustScanSubDirs = 0x1;
    static constexpr std::uint32_t created = 0x100;
    static constexpr std::uint32_t removed = 0x200;
    static constexpr std::uint32_t renamed = 0x800;
    static constexpr std::uint32_t modified = 0x1000;

    std::string path;
    std::uint32_t flags { 0 };

    bool isModified() const { return (flags & modified) != 0; }
    bool isRemoved() const { return (flags & removed) != 0; }
    bool isRenamed() const { return (flags & renamed) != 0; }
    bool isOverflow() const { return (flags & mustScanSubDirs) != 0; }

    friend bool operator==(const FileChange&, const FileChange&) = default;
};

// Reports changes to files under one folder tree in batches, each handed over
// once no kept change has come for the debounce period. Changes whose path
// passes through an ignored folder name (or is itself one) never start or
// extend a quiet period. Every folder of the tree, and every folder created
// later, gets an inotify watch unless its name is ignored.
class FileWatcher {
public:
    enum class LogLevel {
        info,
        error,
    };
    using Logger = std::function<void(LogLevel, const std::string&)>;
    using Handler = std::function<void(std::vector<FileChange>)>;

    // More pending changes than this collapse into one overflow change for the root.
    static constexpr std::size_t maxPendingChanges = 10'000;

    struct Configuration {
        // Seconds; below zero (or not a number) counts as zero.
        double debounce { 0 };
        std::set<std::string> ignoredDirs;
        Logger logger {};

        Configuration(double debounceSeconds, std::set<std::string> ignored, Logger log = {});
    };

    static const std::set<std::string>& defaultIgnoredDirs();

    // The quiet periods are timed by `scheduler`; without one the watcher
    // keeps a thread scheduler of its own.
    explicit FileWatcher(Configuration configuration, std::shared_ptr<Scheduler> scheduler = {});
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const Configuration& configuration() const;
    bool isRunning() const;

    // Does nothing when already running. A failure is only logged; the
    // handler is kept for a later start. The handler runs on the
    // scheduler's thread and may call stop().
    void start(const std::string& path, Handler handler);
    // Changes still pending are handed over with the first batch after a later start.
    void stop();

private:
    struct State;
    class Reader;

    std::shared_ptr<State> m_state;
};

} // namespace kiv::shell
