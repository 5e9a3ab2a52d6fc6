#include "KivBrain/Tools/ToolDispatcher.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace kiv::brain {

namespace {

DispatchResult failedResult(const std::string& name, const std::string& description)
{
    return { text::validUtf8("Tool '" + name + "' failed: " + description), true };
}

} // namespace

bool answerReportsFailure(std::string_view text)
{
    if (text.empty() || text.front() != '{')
        return false;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return false;
    const auto ok = json::booleanIfPresent(*parsed, "ok");
    if (ok == false || json::stringIfPresent(*parsed, "status") == "error")
        return true;
    // Without "ok", an answer that carries an "error" text is one too.
    return !ok && !json::stringIfPresent(*parsed, "error").value_or("").empty();
}

std::optional<std::string> reportedFailureCause(std::string_view text)
{
    if (!answerReportsFailure(text))
        return std::nullopt;
    auto parsed = json::parse(text);
    auto cause = json::stringIfPresent(*parsed, "error");
    if (!cause || cause->empty())
        return std::nullopt;
    return std::string(*cause);
}

ReportingToolExecutor ToolDispatcher::reporting(std::string name, ToolExecutor executor)
{
    if (!executor)
        return {};
    return [name = std::move(name), executor = std::move(executor)](const ToolArguments& args) -> DispatchResult {
        auto result = executor(args);
        if (!result)
            return failedResult(name, result.error().message);
        const bool failed = answerReportsFailure(*result);
        return { std::move(*result), failed };
    };
}

void ToolDispatcher::registerExecutor(const std::string& name, ToolExecutor executor, ToolArgumentSchema schema)
{
    registerExecutor(name, reporting(name, std::move(executor)), std::move(schema));
}

void ToolDispatcher::registerExecutor(const std::string& name, ReportingToolExecutor executor, ToolArgumentSchema schema)
{
    auto shared = std::make_shared<const Entry>(Entry { std::move(executor), std::move(schema) });
    std::lock_guard lock(m_mutex);
    m_executors[name] = std::move(shared);
}

void ToolDispatcher::unregister(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_executors.erase(name);
}

void ToolDispatcher::withhold(const std::string& name, std::string reason)
{
    std::lock_guard lock(m_mutex);
    m_withheld.insert_or_assign(name, std::move(reason));
}

std::optional<std::string> ToolDispatcher::withheldReason(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_withheld.find(name);
    if (found == m_withheld.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> ToolDispatcher::registeredNames() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_executors.size());
    for (const auto& entry : m_executors)
        names.push_back(entry.first);
    return names;
}

bool ToolDispatcher::has(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return m_executors.contains(name);
}

DispatchResult ToolDispatcher::refusal(const std::string& name, ArgumentMismatch mismatch)
{
    auto text = text::validUtf8(fmt::format("Tool '{}' was not run: {}. Call it again with arguments that fit its schema.", name, mismatch.message));
    return { std::move(text), true, std::move(mismatch) };
}

DispatchResult ToolDispatcher::dispatch(const std::string& name, const ToolArguments& args) const
{
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        if (auto withheld = m_withheld.find(name); withheld != m_withheld.end())
            return { withheld->second, true };
        auto found = m_executors.find(name);
        if (found != m_executors.end())
            entry = found->second;
    }
    if (!entry || !entry->executor)
        return { "Unknown tool: " + name, true };
    auto fitted = entry->schema.fit(args);
    if (!fitted)
        return refusal(name, std::move(fitted.error()));
    // A stray exception is one failed call, reported to the model like any
    // other failure, never an unwound tool loop.
    try {
        auto result = entry->executor(*fitted);
        // Tool output (a shell's, a file's) may hold bytes that are not
        // UTF-8; the model's request could not carry them, and the whole
        // result would be lost.
        result.text = text::validUtf8(result.text);
        return result;
    } catch (const std::exception& exception) {
        return failedResult(name, exception.what());
    }
}

} // namespace kiv::brain
