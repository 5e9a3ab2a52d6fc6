/*
 * Runs a build command and then a test command when watched code files change, and can pass a
 * failure to a fixer callback. The watcher's callback filters a batch of changes and starts a
 * cycle thread, which moves the state through building, testing or fixing and back to watching.
 * The watcher, the cycle and the public methods share one `Shared` object under one mutex, which
 * is free while commands and the fixer run. After such a gap the cycle compares its number with
 * `generation` before it touches the state or the terminal. start() takes effect only from idle,
 * so a running loop must be stopped first.
 */
#include "KivShell/DevLoopAgent.h"

#include "KivShell/AsyncProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kiv::shell {

namespace {

constexpr double watcherDebounceSeconds = 0.5;
constexpr std::size_t outputCapBytes = 1024 * 1024;
constexpr std::size_t shownCommandCharacters = 100;
constexpr std::string_view refusalText = "[DevLoop] Blocked unsafe command (shell metacharacters detected): ";
// Indexed by the numeric value of State, so the order must follow the enum: State::testing is 3
// and gives "testing". The next table depends on FailureType in the same way.
constexpr std::array<std::string_view, 5> stateNames { "idle", "watching", "building", "testing", "fixing" };
constexpr std::array<std::string_view, 2> failureTypeNames { "build", "test" };

struct ShellResult {
    bool success { false };
    std::string output;
};

// A terminal in raw use needs a carriage return to go back to the first column, so "a\nb" becomes
// "a\r\nb". A line that already ends in "\r\n" gets a second return, which moves the cursor no
// further.
std::string terminalLines(std::string_view output)
{
    std::string lines;
    lines.reserve(output.size());
    for (char c : output) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

// Gives the part after the last dot, without the dot and in lower case: "Main.CPP" gives "cpp",
// "Makefile" gives an empty string. Entries in `codeExtensions` must have the same form to match.
std::string extensionOf(const std::string& path)
{
    auto name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return text::lowercased(std::string_view(name).substr(dot + 1));
}

std::string errorTail(const std::string& output, std::size_t maxCharacters)
{
    if (text::characterCount(output) <= maxCharacters)
        return output;
    return text::characterSuffix(output, maxCharacters);
}

} // namespace

// The watcher's callback and the cycle thread hold weak pointers and lock them for one call, so a
// late call finds either a live object or nothing.
struct DevLoopAgent::Shared : std::enable_shared_from_this<Shared> {
    // The cycle and the fixer it waits for run on this thread; a cycle is
    // current while `generation` is the one it began with, and stop() moves
    // it on, so a cycle that outlives stop() leaves no trace.
    void handleFileChanges(std::vector<FileChange> changes);
    void runBuildTestCycle(std::uint64_t cycle, std::stop_token stop);
    void handleFailure(const std::string& output, FailureType type, const Configuration& configuration, std::uint64_t cycle);
    ShellResult runShell(const std::string& command, const std::string& directory, int timeoutSeconds, std::uint64_t cycle, std::stop_token stop);
    bool writeIfCurrent(std::uint64_t cycle, std::string_view bytes);
    void write(std::string_view bytes)
    {
        if (writeToTerminal)
            writeToTerminal(bytes);
    }
    // Detaches what stop() ends; the caller drops it unlocked.
    struct Ended {
        std::unique_ptr<FileWatcher> watcher;
        std::jthread loopTask;
    };
    // Needs `mutex` held. The result must outlive the lock, because destroying it can join a cycle
    // that is itself waiting for the mutex.
    Ended endRun(bool announce);

    // Guards the fields below, and is held during each call to the terminal writer.
    mutable std::mutex mutex;
    State state { State::idle };
    std::optional<Configuration> configuration;
    std::unique_ptr<FileWatcher> watcher;
    int fixAttempts { 0 };
    std::chrono::system_clock::time_point lastUserChangeDate {};
    std::jthread loopTask;
    TerminalWriter writeToTerminal;
    FixHandler fixHandler;
    std::uint64_t generation { 0 };
};

const std::set<std::string>& DevLoopAgent::defaultCodeExtensions()
{
    static const std::set<std::string> extensions { "swift", "py", "js", "ts", "go", "rs", "rb", "java", "kt", "c", "cpp", "h", "m" };
    return extensions;
}

std::string_view DevLoopAgent::text(State state)
{
    return stateNames[static_cast<std::size_t>(state)];
}

// The reverse of text(): an exact, case-sensitive match whose index is the enum value, so
// "building" at index 2 gives State::building. An unknown name gives no value.
std::optional<DevLoopAgent::State> DevLoopAgent::stateNamed(std::string_view name)
{
    for (std::size_t index = 0; index < stateNames.size(); ++index) {
        if (stateNames[index] == name)
            return static_cast<State>(index);
    }
    return std::nullopt;
}

std::string_view DevLoopAgent::text(FailureType type)
{
    return failureTypeNames[static_cast<std::size_t>(type)];
}

std::optional<DevLoopAgent::FailureType> DevLoopAgent::failureTypeNamed(std::string_view name)
{
    for (std::size_t index = 0; index < failureTypeNames.size(); ++index) {
        if (failureTypeNames[index] == name)
            return static_cast<FailureType>(index);
    }
    return std::nullopt;
}

// Searches the raw text without regard to quoting, so a harmless `grep 'a;b' file` is refused too.
bool DevLoopAgent::validateCommand(std::string_view command)
{
    return !text::containsAny(command, { "$(", "`", "&&", "||", ";", "|", "\n", "\r" });
}

DevLoopAgent::DevLoopAgent()
    : m_shared(std::make_shared<Shared>())
{
}

DevLoopAgent::~DevLoopAgent()
{
    std::unique_lock lock(m_shared->mutex);
    auto ended = m_shared->endRun(false);
    // `ended` is declared after `lock` and would be destroyed before it. Without this unlock the
    // join would run with the mutex held, while the cycle may need that mutex to finish.
    lock.unlock();
}

DevLoopAgent::State DevLoopAgent::currentState() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

void DevLoopAgent::start(Configuration configuration, TerminalWriter terminalWriter, FixHandler fixHandler)
{
    std::lock_guard lock(m_shared->mutex);
    auto& shared = *m_shared;
    // A second start leaves the running loop as it is and answers on the writer it was given, not
    // on the loop's own.
    if (shared.state != State::idle) {
        if (terminalWriter)
            terminalWriter("[DevLoop] Already running. Stop first.\r\n");
        return;
    }
    shared.configuration = configuration;
    shared.writeToTerminal = std::move(terminalWriter);
    shared.fixHandler = std::move(fixHandler);
    shared.fixAttempts = 0;
    shared.write(fmt::format("[DevLoop] Starting — watching {}\r\n", configuration.watchPath));
    shared.write(fmt::format("[DevLoop] Build: {}\r\n", configuration.buildCommand));
    if (configuration.testCommand && !configuration.testCommand->empty())
        shared.write(fmt::format("[DevLoop] Test: {}\r\n", *configuration.testCommand));
    shared.write(configuration.autoFix ? fmt::format("[DevLoop] Auto-fix: ON (max {} attempts)\r\n", configuration.maxFixAttempts) : std::string("[DevLoop] Auto-fix: OFF\r\n"));
    shared.state = State::watching;
    shared.watcher = std::make_unique<FileWatcher>(FileWatcher::Configuration(watcherDebounceSeconds, FileWatcher::defaultIgnoredDirs()));
    // `Shared` owns the watcher, so a strong pointer in the watcher's callback would form a ring
    // that keeps both alive.
    std::weak_ptr<Shared> weak = m_shared;
    shared.watcher->start(configuration.watchPath, [weak](std::vector<FileChange> changes) {
        if (auto alive = weak.lock())
            alive->handleFileChanges(std::move(changes));
    });
}

void DevLoopAgent::stop()
{
    std::unique_lock lock(m_shared->mutex);
    auto ended = m_shared->endRun(true);
    lock.unlock();
}

DevLoopAgent::Shared::Ended DevLoopAgent::Shared::endRun(bool announce)
{
    Ended ended { std::move(watcher), std::move(loopTask) };
    // From here on the old cycle's number no longer matches, so its later checks fail. The stop
    // request goes to the token that its command was given; with no cycle started, it does
    // nothing.
    ++generation;
    ended.loopTask.request_stop();
    // The fixer may stop the loop from the loop's own thread, which cannot wait for itself.
    if (ended.loopTask.joinable() && ended.loopTask.get_id() == std::this_thread::get_id())
        ended.loopTask.detach();
    state = State::idle;
    if (announce)
        write("[DevLoop] Stopped.\r\n");
    // The writer is cleared after the closing message, since write() does nothing once it is
    // empty.
    writeToTerminal = {};
    fixHandler = {};
    configuration.reset();
    return ended;
}

void DevLoopAgent::Shared::handleFileChanges(std::vector<FileChange> changes)
{
    // Declared before the lock so that it is destroyed after it: joining the previous cycle's
    // thread must happen with the mutex free.
    std::jthread replaced;
    std::lock_guard lock(mutex);
    // Changes that arrive during a cycle are dropped, not queued, so files written by the build
    // itself do not start another one while it runs. After stop() there is no configuration, and a
    // late batch ends here too.
    if (state == State::building || state == State::testing || state == State::fixing || !configuration)
        return;
    std::erase_if(changes, [this](const FileChange& change) { return !configuration->codeExtensions.contains(extensionOf(change.path)); });
    if (changes.empty())
        return;
    if (state == State::watching) {
        fixAttempts = 0;
        lastUserChangeDate = std::chrono::system_clock::now();
    }
    std::vector<std::string> names;
    for (const auto& change : changes)
        names.push_back(std::filesystem::path(change.path).filename().string());
    write(fmt::format("[DevLoop] Changed: {}\r\n", fmt::join(names, ", ")));
    replaced = std::move(loopTask);
    replaced.request_stop();
    std::weak_ptr<Shared> weak = weak_from_this();
    // The number is taken under the lock at launch. If stop() comes before the thread gets going,
    // the first check in runBuildTestCycle() finds it out of date.
    loopTask = std::jthread([weak, cycle = generation](std::stop_token stop) {
        if (auto alive = weak.lock())
            alive->runBuildTestCycle(cycle, std::move(stop));
    });
}

// Check and write share one lock, so stop() cannot slip in between and have old output follow its
// closing message.
bool DevLoopAgent::Shared::writeIfCurrent(std::uint64_t cycle, std::string_view bytes)
{
    std::lock_guard lock(mutex);
    if (cycle != generation)
        return false;
    write(bytes);
    return true;
}

void DevLoopAgent::Shared::runBuildTestCycle(std::uint64_t cycle, std::stop_token stop)
{
    Configuration taken;
    {
        std::lock_guard lock(mutex);
        if (cycle != generation || !configuration || !writeToTerminal)
            return;
        // The cycle works on its own copy, because stop() may reset the shared configuration while
        // a command is running.
        taken = *configuration;
        state = State::building;
        write("\033[33m[DevLoop] Building...\033[0m\r\n");
    }
    auto build = runShell(taken.buildCommand, taken.watchPath, taken.commandTimeoutSeconds, cycle, stop);
    if (!build.success) {
        // When the loop has been stopped meanwhile, the failure is dropped here and the fixer is
        // not called.
        if (writeIfCurrent(cycle, "\033[31m[DevLoop] Build FAILED\033[0m\r\n"))
            handleFailure(build.output, FailureType::build, taken, cycle);
        return;
    }
    {
        std::lock_guard lock(mutex);
        if (cycle != generation)
            return;
        write("\033[32m[DevLoop] Build OK\033[0m\r\n");
        // Without a test command a good build completes the cycle.
        if (!taken.testCommand || taken.testCommand->empty()) {
            state = State::watching;
            return;
        }
        state = State::testing;
        write("\033[33m[DevLoop] Testing...\033[0m\r\n");
    }
    auto tests = runShell(*taken.testCommand, taken.watchPath, taken.commandTimeoutSeconds, cycle, stop);
    if (!tests.success) {
        if (writeIfCurrent(cycle, "\033[31m[DevLoop] Tests FAILED\033[0m\r\n"))
            handleFailure(tests.output, FailureType::test, taken, cycle);
        return;
    }
    std::lock_guard lock(mutex);
    if (cycle != generation)
        return;
    write("\033[32m[DevLoop] Tests PASSED\033[0m\r\n");
    fixAttempts = 0;
    state = State::watching;
}

void DevLoopAgent::Shared::handleFailure(const std::string& output, FailureType type, const Configuration& taken, std::uint64_t cycle)
{
    FixHandler fixer;
    std::string tail;
    {
        std::lock_guard lock(mutex);
        if (cycle != generation)
            return;
        // With a limit of 3, counts of 0, 1 and 2 go on to the fixer, and a count of 3 ends here.
        if (!taken.autoFix || fixAttempts >= taken.maxFixAttempts || !fixHandler) {
            state = State::watching;
            if (fixAttempts >= taken.maxFixAttempts)
                write("[DevLoop] Max fix attempts reached. Waiting for manual fix.\r\n");
            return;
        }
        ++fixAttempts;
        state = State::fixing;
        write(fmt::format("[DevLoop] Auto-fix attempt {}/{}...\r\n", fixAttempts, taken.maxFixAttempts));
        // Copied so that the fixer can run unlocked and stays alive even if stop() clears the
        // shared handler during the call.
        fixer = fixHandler;
        tail = errorTail(output, taken.errorTailMaxBytes);
    }
    // The mutex must be free here: the fixer may call stop(), which takes it. No rebuild follows
    // from this method; the next cycle comes from a reported file change.
    fixer(tail, type);
    std::lock_guard lock(mutex);
    // If the loop was stopped during the fix, the state belongs to whatever came after and is left
    // alone.
    if (cycle == generation)
        state = State::watching;
}

ShellResult DevLoopAgent::Shared::runShell(const std::string& command, const std::string& directory, int timeoutSeconds, std::uint64_t cycle, std::stop_token stop)
{
    // A refused command counts as a failure, so its message can reach the fixer in place of build
    // output.
    if (!validateCommand(command)) {
        auto refusal = std::string(refusalText) + text::characterPrefix(command, shownCommandCharacters);
        writeIfCurrent(cycle, "\033[31m" + refusal + "\033[0m\r\n");
        return { false, refusal };
    }
    auto run = AsyncProcess::run({ .executable = "/bin/zsh",
        .args = { "-c", command },
        .cwd = directory,
        .env = std::nullopt,
        .timeout = timeoutSeconds,
        .maxOutput = outputCapBytes,
        .stop = std::move(stop) });
    auto output = run.combined();
    // Only the terminal gets the converted line ends; the caller, and through it the fixer, gets
    // the output with its newlines unchanged.
    writeIfCurrent(cycle, terminalLines(output));
    return { run.succeeded(), std::move(output) };
}

} // namespace kiv::shell
