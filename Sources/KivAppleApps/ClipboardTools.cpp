#include "KivAppleApps/ClipboardTools.h"

#include "KivAppleApps/ToolDefinitions.h"
#include "KivText/Text.h"

namespace kiv::appleapps {

namespace {

constexpr std::string_view emptyClipboard = "Clipboard is empty or contains non-text content.";

const nlohmann::json& clipboardDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("clipboard_read",
            "Read the text on the desktop session's clipboard (the one Ctrl+C and Ctrl+V use). Returns the string contents or a note that the "
            "clipboard is empty/non-text.",
            {}),
        toolDefinition("clipboard_write",
            "Replace the text on the desktop session's clipboard (what Ctrl+V pastes next) with the supplied text. The previous contents are "
            "discarded.",
            { { "text", "string", "Text to place on the clipboard.", true } }),
    };
    return definitions.at(index);
}

} // namespace

ClipboardTools::ClipboardTools(std::shared_ptr<DesktopPorts> ports)
    : m_ports(std::move(ports))
{
}

const std::vector<std::string>& ClipboardTools::toolNames()
{
    static const std::vector<std::string> names { "clipboard_read", "clipboard_write" };
    return names;
}

std::optional<nlohmann::json> ClipboardTools::definition(std::string_view name)
{
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return clipboardDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> ClipboardTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName != "clipboard_read" && toolName != "clipboard_write")
        return fail("Unknown clipboard tool: " + toolName);
    auto answer = toolName == "clipboard_read" ? read() : write(args);
    // The clipboard's own failures are told as the family's; the tools'
    // refusals name the tool.
    if (!answer && !answer.error().message.starts_with(toolName))
        return fail("clipboard tool error: " + answer.error().message);
    return answer;
}

Expected<std::shared_ptr<ClipboardPort>> ClipboardTools::port() const
{
    auto clipboard = m_ports ? m_ports->clipboard.get() : nullptr;
    if (!clipboard)
        return fail(std::string(unavailable));
    return clipboard;
}

Expected<std::string> ClipboardTools::read()
{
    auto clipboard = KIV_TRY(port());
    auto text = KIV_TRY(clipboard->readText());
    if (!text || text->empty())
        return std::string(emptyClipboard);
    return *text;
}

Expected<std::string> ClipboardTools::write(const ToolArgs& args)
{
    auto text = textArgument(args, "text");
    if (!text)
        return fail("clipboard_write requires `text`.");
    auto clipboard = KIV_TRY(port());
    KIV_TRY(clipboard->writeText(*text));
    // The desktop's clipboard may refuse or rewrite a text (another program
    // may own the selection); the model is told rather than misled.
    auto held = KIV_TRY(clipboard->readText());
    if (held.value_or("") != *text)
        return fail("clipboard_write: the clipboard did not take the text.");
    return "Clipboard updated (" + std::to_string(text::characterCount(*text)) + " chars).";
}

} // namespace kiv::appleapps
