// A coding agent's side of the kiv-forge endpoint, spoken by the reference
// MCP client: connect, list the tools, call one, print what came back.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, toolName] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "kiv-test-agent", version: "1.0.0" });
await client.connect(transport);
const listed = await client.listTools();
const called = await client.callTool({ name: toolName, arguments: { text: "hello" } });
console.log(JSON.stringify({
  server: client.getServerVersion(),
  tools: listed.tools.map((tool) => tool.name),
  result: called,
}));
await client.close();
