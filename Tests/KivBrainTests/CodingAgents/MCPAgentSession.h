#pragma once

// An outside coding agent's session with the program's kiv-forge endpoint,
// as the program's own coding agent runs it: a stand-in agent script that
// reads the MCP configuration file it is started with, as a real agent
// does, and speaks to the endpoint named there with the token written
// there through the reference MCP client (the TypeScript SDK, run by node).
// The client's outcomes are left in a file of the session's own.

#include "FakeCodingAgent.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>

namespace kiv::brain::test {

class MCPAgentSession {
public:
    // `steps` as mcp-steps.mjs in `clientFolder` takes them; `node` runs it.
    MCPAgentSession(const nlohmann::json& steps, const std::string& node, const std::string& clientFolder)
    {
        // The program looks for node through the login shell before it runs an agent.
        agent.shellFinds("node", node);
        // One session only: a call that started the agent again must not start its steps again.
        agent.scenario(fmt::format(R"(config=
while [ $# -gt 0 ]; do [ "$1" = --mcp-config ] && config=$2; shift; done
[ -e '{}' ] && {{ echo '{{"type":"result","result":"Already checked."}}'; exit 0; }}
cp "$config" '{}'
'{}' '{}/mcp-steps.mjs' --mcp-config "$config" '{}' > '{}' 2> '{}'
echo '{{"type":"result","result":"{}"}}'
)",
            m_folder.file("mcp-config"), m_folder.file("mcp-config"), node, clientFolder, quotable(steps.dump()), m_folder.file("outcomes"),
            m_folder.file("client-errors"), finalWords));
    }

    // What the agent answers once its session is over.
    static constexpr std::string_view finalWords = "Checked the tools.";

    // What each step came back with, as the client's last line says.
    nlohmann::json outcomes() const
    {
        auto text = base::readFile(m_folder.file("outcomes")).value_or("");
        auto lastLine = text.substr(text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0) + 1);
        auto report = nlohmann::json::parse(lastLine, nullptr, false);
        return report.is_object() ? report.value("outcomes", nlohmann::json::array()) : nlohmann::json::array();
    }

    // How many lines the client has printed so far: one a step, or one a
    // call while it calls every tool, and the report at the end.
    std::size_t linesPrinted() const
    {
        auto text = base::readFile(m_folder.file("outcomes")).value_or("");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    std::string clientErrors() const { return base::readFile(m_folder.file("client-errors")).value_or("(the agent never ran)"); }

    // The program's environment that makes this agent its coding agent.
    std::map<std::string, std::string> environment() const
    {
        return { { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() } };
    }

    FakeCodingAgent agent;

private:
    // The text as it stands between the script's single quotes.
    static std::string quotable(std::string text)
    {
        for (auto at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 4))
            text.replace(at, 1, "'\\''");
        return text;
    }

    kiv::test::TempDir m_folder;
};

} // namespace kiv::brain::test
