#pragma once

#include "KivAppleApps/AppleAppsError.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kiv::appleapps {

template<typename T>
using AppleExpected = std::expected<T, AppleAppsError>;

// Where the drivers' scripts run. Called from worker threads only; one script
// at a time per driver.
class ScriptRunner {
public:
    static constexpr std::chrono::seconds defaultTimeout { 30 };
    static constexpr std::size_t maxOutputBytes = 1024 * 1024;

    virtual ~ScriptRunner() = default;
    // `appName` only names the application in the errors.
    virtual AppleExpected<std::string> run(const std::string& script, std::string_view appName, std::chrono::seconds timeout) = 0;
    // False where no script can act, so nothing asks the user to approve one.
    virtual bool canRunScripts() const = 0;
};

// The runner of a system without Apple Events.
class UnavailableScriptRunner final : public ScriptRunner {
public:
    AppleExpected<std::string> run(const std::string&, std::string_view, std::chrono::seconds) override
    {
        return std::unexpected(AppleAppsError::unsupported());
    }
    bool canRunScripts() const override { return false; }
};

using ScriptRows = std::vector<std::vector<std::string>>;

inline constexpr std::string_view fieldSeparator = "\x1E";
inline constexpr std::string_view rowTerminator = "\x1F";

// Every piece between separators, empty ones included.
std::vector<std::string> splitPieces(std::string_view text, std::string_view separator);

// What the scripts that look an item up by id answer when they found it;
// they answer "not found" otherwise.
inline constexpr std::string_view scriptFoundAnswer = "found";

// Rows at U+001F, fields at U+001E, empty pieces kept.
ScriptRows splitStructured(std::string_view text);
AppleExpected<ScriptRows> runStructured(ScriptRunner& runner, const std::string& script, std::string_view appName);

template <typename T>
struct AppleExpectedOf {
    using type = AppleExpected<T>;
};
template <typename T>
struct AppleExpectedOf<AppleExpected<T>> {
    using type = AppleExpected<T>;
};

// Runs a script that answers rows and reads them with `parse`, which answers
// a value or an AppleExpected of one; a failed run answers its error.
template <typename Parse>
typename AppleExpectedOf<std::invoke_result_t<Parse&, const ScriptRows&>>::type runParsed(
    ScriptRunner& runner, const std::string& script, std::string_view appName, Parse parse)
{
    auto rows = runStructured(runner, script, appName);
    if (!rows)
        return std::unexpected(rows.error());
    return parse(*rows);
}

// Runs a script that looks an item up by id: `found` when it answers that
// it found it, else `notFound`.
template <typename Answer>
AppleExpected<Answer> runFinding(ScriptRunner& runner, const std::string& script, std::string_view appName, Answer found, Answer notFound)
{
    auto answer = runner.run(script, appName, ScriptRunner::defaultTimeout);
    if (!answer)
        return std::unexpected(answer.error());
    return *answer == scriptFoundAnswer ? found : notFound;
}

// The error a failed script's number and message stand for.
AppleAppsError mapScriptError(std::optional<std::int64_t> number, std::optional<std::string> message, std::string_view appName);

} // namespace kiv::appleapps
