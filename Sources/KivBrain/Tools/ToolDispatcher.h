#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Tools/ToolArgumentSchema.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The arguments of one tool call, as parsed from the model's argument object.
using ToolArguments = nlohmann::json::object_t;

// Runs one tool. A tool reports its own problems in the returned text and
// fails only on the unexpected. May run on any thread, several times at once.
using ToolExecutor = std::function<Expected<std::string>(const ToolArguments&)>;

struct DispatchResult {
    std::string text;
    bool isError { false };
    // Set when the tool never ran because the call's arguments do not fit
    // its schema: a caller that speaks JSON-RPC answers it as invalid params.
    std::optional<ArgumentMismatch> refusedArguments {};

    bool operator==(const DispatchResult&) const = default;
};

// Many tools answer a refusal or a failure as an object with "ok" false, or
// a command they ran that failed with "status" "error", rather than as an
// error: the model reads the text either way, but the client is told it
// failed.
bool answerReportsFailure(std::string_view text);
// The sentence a failed call gave for its failure, cut at its first full
// stop: the tool's own, answered as an object's "error" text, or Kiv's, put
// after "Tool 'name' failed: " or "... was not run: "; a command's printed
// output is never one.
std::optional<std::string> reportedFailureCause(std::string_view text);

// Runs one tool that words its own outcome: the text the model reads and
// whether the call failed.
using ReportingToolExecutor = std::function<DispatchResult(const ToolArguments&)>;

// Finds a tool's executor by name and turns every outcome into a result text
// with an error flag. The table is guarded by one mutex; executors run
// outside it, so a slow tool holds up neither registrations nor other calls.
class ToolDispatcher {
public:
    ToolDispatcher() = default;
    ToolDispatcher(const ToolDispatcher&) = delete;
    ToolDispatcher& operator=(const ToolDispatcher&) = delete;

    // The executor as one that words its outcome: its error becomes
    // "Tool '<name>' failed: <message>", and an answer that reports a failure
    // is one.
    static ReportingToolExecutor reporting(std::string name, ToolExecutor executor);

    // Stores or replaces the executor of the name, with the schema every
    // call's arguments are checked against before it runs.
    void registerExecutor(const std::string& name, ToolExecutor executor, ToolArgumentSchema schema = {});
    void registerExecutor(const std::string& name, ReportingToolExecutor executor, ToolArgumentSchema schema = {});
    // An absent name is no error.
    void unregister(const std::string& name);
    // A tool that cannot run on this machine: every call of the name, held
    // or not, fails with `reason`, the sentence that names what is missing.
    void withhold(const std::string& name, std::string reason);
    // The sentence a call of a withheld tool fails with; nothing for any other.
    std::optional<std::string> withheldReason(const std::string& name) const;
    // Sorted ascending.
    std::vector<std::string> registeredNames() const;
    bool has(const std::string& name) const;

    // Never fails its caller: an unknown or withheld name, arguments that do
    // not fit the tool's schema (the tool is not run) and a failing executor
    // become result texts with the error flag set.
    DispatchResult dispatch(const std::string& name, const ToolArguments& args) const;

    // The failed call of a tool whose arguments do not fit its schema.
    static DispatchResult refusal(const std::string& name, ArgumentMismatch mismatch);

private:
    struct Entry {
        ReportingToolExecutor executor;
        ToolArgumentSchema schema;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const Entry>> m_executors;
    std::map<std::string, std::string> m_withheld;
};

} // namespace kiv::brain
