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

namespace {

// The text up to its first full stop that ends a sentence (one followed by
// white space or the end), the stop kept.
std::string firstSentence(std::string_view text)
{
    for (std::size_t at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n')
            return std::string(text.substr(0, at + 1));
    }
    return std::string(text);
}

// A plain failure's text without the "Tool 'name' failed: " or "Tool 'name'
// was not run: " that the dispatcher puts before the cause.
std::string_view withoutToolPrefix(std::string_view text)
{
    if (!text.starts_with("Tool '"))
        return text;
    const auto nameEnd = text.find('\'', 6);
    if (nameEnd == std::string_view::npos)
        return text;
    for (std::string_view after : { std::string_view("' failed: "), std::string_view("' was not run: ") }) {
        if (text.substr(nameEnd).starts_with(after))
            return text.substr(nameEnd + after.size());
    }
    return text;
}

} // namespace

std::optional<std::string> reportedFailureCause(std::string_view text)
{
    std::string cause;
    if (answerReportsFailure(text)) {
        auto parsed = json::parse(text);
        cause = json::stringIfPresent(*parsed, "error").value_or("");
    } else if (const auto after = withoutToolPrefix(text); after.size() < text.size()) {
        cause = text::trimmedWhitespace(after);
    }
    if (cause.empty())
        return std::nullopt;
    return firstSentence(cause);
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
