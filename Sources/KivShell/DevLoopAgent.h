#pragma once

#include "KivShell/FileWatcher.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

// Keeps a project under a watch-build-test loop inside a terminal: after each
// burst of edits to code files it reruns the build and, when that succeeds,
// the tests, writing a coloured log and the commands' output to the
// terminal; failures can go to an owner's fixer a bounded number of times.
class DevLoopAgent {
public:
    enum class State {
        idle,
        watching,
        building,
        testing,
        fixing,
    };
    enum class FailureType {
        build,
        test,
    };

    struct Configuration {
        std::string watchPath;
        std::string buildCommand;
        std::optional<std::string> testCommand;
        bool autoFix { false };
        int maxFixAttempts { 3 };
        int commandTimeoutSeconds { 300 };
        // Counted in user-perceived characters.
        std::size_t errorTailMaxBytes { 4000 };
        std::set<std::string> codeExtensions;
    };

    // Bytes for a terminal emulator; called from any thread, with the
    // agent's lock held, so it must not call back into the agent.
    using TerminalWriter = std::function<void(std::string_view)>;
    // Runs on the loop's own thread; the loop waits for it. It may call stop().
    using FixHandler = std::function<void(const std::string& errorTail, FailureType type)>;

    static const std::set<std::string>& defaultCodeExtensions();
    static std::string_view text(State state);
    static std::optional<State> stateNamed(std::string_view text);
    static std::string_view text(FailureType type);
    static std::optional<FailureType> failureTypeNamed(std::string_view text);

    // False when the command holds anything that would let one line run
    // several commands: "$(", a backquote, "&&", "||", ";", "|", a line break.
    static bool validateCommand(std::string_view command);

    DevLoopAgent();
    ~DevLoopAgent();
    DevLoopAgent(const DevLoopAgent&) = delete;
    DevLoopAgent& operator=(const DevLoopAgent&) = delete;

    State currentState() const;

    void start(Configuration configuration, TerminalWriter terminalWriter, FixHandler fixHandler = {});
    // A cycle still running ends its command and then writes nothing and changes nothing.
    void stop();

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
};

} // namespace kiv::shell
