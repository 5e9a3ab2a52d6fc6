#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBrain/CodingAgents/Programs/AgentProcessRunner.h"

#include "KivBase/Json.h"
#include "KivImmune/ImmuneBus.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

namespace kiv::brain {

namespace {

constexpr std::string_view lineEnds = "\r\n";
constexpr std::string_view cancelledDescription = "the run was cancelled";

std::string lastPathComponent(std::string_view path) { return std::filesystem::path(path).filename().string(); }

// The text of a kept stream: not UTF-8 means empty, except where the cap cut
// a character in two, which is mended instead of losing the whole stream.
std::string streamText(std::string_view bytes, bool cut)
{
    if (text::isValidUtf8(bytes))
        return std::string(bytes);
    return cut ? text::validUtf8(bytes) : std::string();
}

struct ToolContent {
    std::string content;
    std::string path;
};

std::optional<ToolContent> fileWriteOf(std::string_view tool, const json::Value& input)
{
    std::string path = json::stringIfPresent(input, "file_path").value_or(json::stringIfPresent(input, "path").value_or(json::stringIfPresent(input, "notebook_path").value_or("")));
    if (tool == "Write" || tool == "forge_file_write")
        return ToolContent { json::stringIfPresent(input, "content").value_or(""), path };
    if (tool == "Edit")
        return ToolContent { json::stringIfPresent(input, "new_string").value_or(""), path };
    if (tool == "NotebookEdit")
        return ToolContent { json::stringIfPresent(input, "new_source").value_or(""), path };
    if (tool == "MultiEdit") {
        std::vector<std::string> pieces;
        if (const auto* edits = json::find(input, "edits"); edits && edits->is_array())
            for (const auto& edit : *edits)
                if (auto piece = edit.is_object() ? json::stringIfPresent(edit, "new_string") : std::nullopt)
                    pieces.push_back(std::move(*piece));
        return ToolContent { fmt::format("{}", fmt::join(pieces, "\n")), path };
    }
    if (tool == "canvas_write" || tool == "canvas_write_stage" || tool == "canvas_modify") {
        if (path.empty())
            path = json::stringIfPresent(input, "title").value_or("canvas");
        return ToolContent { json::stringIfPresent(input, "content").value_or(""), path };
    }
    return std::nullopt;
}

} // namespace

namespace agentlines {

std::optional<std::string> terminated(std::string_view line)
{
    if (!text::isValidUtf8(line))
        return std::nullopt;
    auto kept = text::trimmed(line, lineEnds);
    if (kept.empty())
        return std::nullopt;
    return std::string(kept);
}

std::optional<std::string> rest(std::string_view line)
{
    if (!text::isValidUtf8(line))
        return std::nullopt;
    auto kept = text::trimmedWhitespace(line);
    if (kept.empty())
        return std::nullopt;
    return kept;
}

} // namespace agentlines

RichForgeStreamCollector::RichForgeStreamCollector(ForgeNoticeSink notices)
    : m_notices(std::move(notices))
{
}

std::string RichForgeStreamCollector::finalResult() const
{
    std::lock_guard lock(m_mutex);
    return m_end.isError ? std::string() : m_end.text;
}

AgentStreamEnd RichForgeStreamCollector::end() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

std::string RichForgeStreamCollector::saidSoFar() const
{
    std::lock_guard lock(m_mutex);
    return fmt::format("{}", fmt::join(m_said, "\n\n"));
}

void RichForgeStreamCollector::ingest(std::string_view line, const AgentLineHandler& forward)
{
    auto trimmedLine = text::trimmedWhitespace(line);
    if (!trimmedLine.starts_with('{')) {
        if (!trimmedLine.empty() && forward)
            forward(trimmedLine);
        return;
    }
    auto event = json::parse(trimmedLine);
    if (!event || !event->is_object())
        return;
    auto type = json::stringIfPresent(*event, "type");
    if (type == "result") {
        const auto* isError = json::find(*event, "is_error");
        AgentStreamEnd end { .seen = true, .isError = isError && isError->is_boolean() && isError->get<bool>() };
        end.text = json::stringIfPresent(*event, "result").value_or("");
        end.subtype = json::stringIfPresent(*event, "subtype").value_or("");
        if (const auto* errors = json::find(*event, "errors"); errors && errors->is_array())
            for (const auto& error : *errors)
                if (error.is_string() && !text::trimmedWhitespace(error.get<std::string>()).empty())
                    end.errors.push_back(text::trimmedWhitespace(error.get<std::string>()));
        std::lock_guard lock(m_mutex);
        m_end = std::move(end);
        return;
    }
    if (type != "assistant")
        return;
    const auto* message = json::find(*event, "message");
    const auto* content = message && message->is_object() ? json::find(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return;
    for (const auto& block : *content) {
        if (!block.is_object())
            continue;
        auto blockType = json::stringIfPresent(block, "type");
        if (blockType == "text") {
            auto said = text::trimmedWhitespace(json::stringIfPresent(block, "text").value_or(""));
            if (said.empty())
                continue;
            if (forward)
                forward(said);
            {
                std::lock_guard lock(m_mutex);
                m_said.push_back(said);
            }
            postThinking(std::move(said));
        } else if (blockType == "thinking") {
            auto thought = text::trimmedWhitespace(json::stringIfPresent(block, "thinking").value_or(""));
            if (!thought.empty())
                postThinking(std::move(thought));
        } else if (blockType == "tool_use") {
            handleToolUse(block, forward);
        }
    }
}

void RichForgeStreamCollector::postThinking(std::string text) const
{
    if (m_notices)
        m_notices(notify::forge::kThinking, { { "text", std::move(text) } });
}

void RichForgeStreamCollector::handleToolUse(const nlohmann::json& block, const AgentLineHandler& forward) const
{
    auto name = json::stringIfPresent(block, "name");
    const auto* input = json::find(block, "input");
    if (!name || !input || !input->is_object())
        return;
    auto cut = name->rfind("__");
    std::string tool = cut == std::string::npos ? *name : name->substr(cut + 2);
    auto written = fileWriteOf(tool, *input);
    if (!written) {
        if (forward)
            forward(fmt::format("• {}", tool));
        return;
    }
    if (written->path.empty() && written->content.empty())
        return;
    if (forward)
        forward(fmt::format("✎ {} {}", tool, lastPathComponent(written->path)));
    if (m_notices)
        m_notices(notify::forge::kFileWrote, { { "path", written->path }, { "content", written->content } });
}

AgentProcessRunner::AgentProcessRunner(Options options)
    : m_options(options)
{
}

ProcessResult AgentProcessRunner::launchFailure(const std::string& executable, const std::string& workingDirectory,
    const std::string& description) const
{
    if (m_options.immuneBus)
        m_options.immuneBus->publish(immune::ImmuneSource::runtime, immune::ImmuneSeverity::error, "process_launch_failed",
            fmt::format("Claude Code process.run failed: {}", description),
            { { "site", "AgentProcessRunner:launch" }, { "exec", lastPathComponent(executable) }, { "cwd", workingDirectory } });
    return { "", fmt::format("Failed to run process: {}", description), -1, false };
}

ProcessResult AgentProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const std::map<std::string, std::string>& environment, int timeoutSeconds,
    const AgentLineHandler& streamHandler, const AgentPidHandler& pidHandler, std::stop_token stop) const
{
    process::SpawnOptions spawn;
    spawn.program = executable;
    spawn.arguments = arguments;
    spawn.workingDirectory = workingDirectory;
    spawn.environmentMode = process::EnvironmentMode::Replace;
    spawn.environment = environment;
    auto child = process::ChildProcess::spawn(spawn);
    if (!child)
        return launchFailure(executable, workingDirectory, child.error().message);
    if (pidHandler)
        pidHandler(static_cast<std::int32_t>(child->pid()));

    process::RunOptions options;
    options.outputLimit = m_options.keptHalf;
    options.tailLimit = m_options.keptHalf;
    options.lineLimit = m_options.keptHalf;
    options.terminateGrace = m_options.killGrace;
    options.stopToken = std::move(stop);
    if (timeoutSeconds > 0)
        options.timeout = std::chrono::seconds(timeoutSeconds);
    if (streamHandler) {
        options.onOutputLine = [&streamHandler](std::string_view line) {
            if (auto kept = agentlines::terminated(line))
                streamHandler(*kept);
        };
        options.onOutputRest = [&streamHandler](std::string_view line) {
            if (auto kept = agentlines::rest(line))
                streamHandler(*kept);
        };
    }
    auto result = child->collect(options);
    if (!result)
        return launchFailure(executable, workingDirectory, result.error().message);
    if (result->timedOut) {
        if (m_options.immuneBus)
            m_options.immuneBus->publish(immune::ImmuneSource::agent, immune::ImmuneSeverity::warn, "harness_timeout",
                fmt::format("Claude Code process timed out after {}s", timeoutSeconds),
                { { "site", "AgentProcessRunner:run" }, { "timeout_s", std::to_string(timeoutSeconds) }, { "exec", lastPathComponent(executable) } });
        return { "", "Process timeout", -1, true };
    }
    // A run the caller stopped started well: it is no launch failure.
    if (result->stopped)
        return { "", std::string(cancelledDescription), -1, false, std::nullopt, true };
    const bool signaled = result->status.kind == process::ExitStatus::Kind::Signaled;
    auto exitCode = signaled ? 128 + result->status.code : result->status.code;
    return { streamText(result->standardOutput, result->outputTruncated), streamText(result->standardError, result->errorTruncated), exitCode,
        false, signaled ? std::optional(result->status.code) : std::nullopt };
}

} // namespace kiv::brain
