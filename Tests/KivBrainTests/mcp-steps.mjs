// A coding agent's session on the kiv-forge endpoint, spoken by the
// reference MCP client: each step lists the tools, calls one, calls every
// listed tool with each of its typed members given a value of another type
// ("mistypeEach") or with each of its required members left out
// ("missingEach"), with its required members and one member it does not
// declare, with each listed member given a value outside its list or each
// listed word in another case beside a member it does not declare, and
// with each bounded member given a number just beyond each bound
// ("strayEach"), or calls every
// listed tool in turn ("callEach", each with the step's arguments, each
// call's record holding the tool's listing as the client read it, beside the
// endpoint's instructions; with "fitted", each tool's required members filled
// with values that fit and only the step's arguments its schema names; the
// tools the step's "skip" lists are not called), or posts
// a raw body to the endpoint as any HTTP client would ("post", with the
// step's extra "headers"), a call
// optionally given up after some milliseconds (the SDK then sends
// notifications/cancelled); prints what each step came back with.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { readFileSync } from "node:fs";

// The endpoint and its token as arguments, or as an agent finds them: in the
// MCP configuration file it was started with ("--mcp-config <file>").
const args = process.argv.slice(2);
let url, headers, stepsText;
if (args[0] === "--mcp-config") {
  const server = Object.values(JSON.parse(readFileSync(args[1], "utf8")).mcpServers)[0];
  [url, headers, stepsText] = [server.url, server.headers ?? {}, args[2]];
} else {
  [url, headers, stepsText] = [args[0], { Authorization: `Bearer ${args[1]}` }, args[2]];
}
// A value of none of the types a member's schema declares.
function wrongFor(types) {
  const fits = (value) => types.some((type) =>
    (type === "string" && typeof value === "string") || (type === "number" && typeof value === "number")
    || (type === "integer" && Number.isInteger(value)) || (type === "boolean" && typeof value === "boolean")
    || (type === "array" && Array.isArray(value)) || (type === "object" && value !== null && typeof value === "object" && !Array.isArray(value))
    || (type === "null" && value === null));
  // A text member takes a number's digits as its text, as a number member
  // takes its digits written as text.
  const takenAsText = (value) => typeof value === "number" && types.includes("string");
  return [12345, "twelve", true, ["x"], { x: 1 }].find((value) => !fits(value) && !takenAsText(value));
}
// A value that fits a member's schema, for the members a call must carry
// beside the one it gets wrong.
function fittingFor(schema) {
  if (Array.isArray(schema.enum) && schema.enum.length) return schema.enum[0];
  const type = Array.isArray(schema.type) ? schema.type[0] : schema.type;
  if ((type === "integer" || type === "number") && typeof schema.minimum === "number") return schema.minimum;
  if (type === "object")
    return Object.fromEntries((schema.required ?? []).map((name) => [name, fittingFor(schema.properties?.[name] ?? {})]));
  return { string: "x", integer: 1, number: 1, boolean: false, array: [], null: null }[type] ?? "x";
}
// A tool's required members with values that fit, and those of `given`
// whose names its schema lists.
function fittedFor(schema, given) {
  const properties = schema.properties ?? {};
  const fitted = Object.fromEntries((schema.required ?? []).map((name) => [name, fittingFor(properties[name] ?? {})]));
  for (const [name, value] of Object.entries(given))
    if (name in properties) fitted[name] = value;
  return fitted;
}
// The member no tool declares, and a value outside a member's list of the
// list's own type.
const strayMember = "zz_undeclared_member";
function outsideListOf(values) {
  return typeof values[0] === "string" ? "zz-not-listed" : 987654321;
}
// A listed word written in another case, when it has letters and no other
// listed word is that spelling.
function otherCaseOf(word, list) {
  const upper = word.toUpperCase();
  const cased = upper !== word ? upper : word.toLowerCase();
  return cased === word || list.includes(cased) ? undefined : cased;
}
// A tool's required members with values that fit, without `member`.
function requiredBut(schema, member) {
  return Object.fromEntries((schema.required ?? []).filter((name) => name !== member)
    .map((name) => [name, fittingFor(schema.properties?.[name] ?? {})]));
}
// Each typed member of a tool's schema with a value of the wrong type, and
// the other required members filled with values that fit.
function mistypings(schema) {
  const properties = schema.properties ?? {};
  const required = schema.required ?? [];
  const found = [];
  for (const [member, memberSchema] of Object.entries(properties)) {
    const types = memberSchema?.type === undefined ? [] : [memberSchema.type].flat();
    if (!types.length) continue;
    const others = Object.fromEntries(required.filter((name) => name !== member).map((name) => [name, fittingFor(properties[name] ?? {})]));
    found.push([member, wrongFor(types), others]);
  }
  return found;
}
const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
// Every message the client sends, so the session ends only once each has
// been delivered: a call given up sends its cancellation after the abort.
const sending = new Set();
const send = transport.send.bind(transport);
transport.send = (message, options) => {
  const sent = send(message, options);
  sending.add(sent);
  sent.finally(() => sending.delete(sent)).catch(() => {});
  return sent;
};
const client = new Client({ name: "kiv-test-agent", version: "1.0.0" });
await client.connect(transport);
const outcomes = [];
for (const step of JSON.parse(stepsText)) {
  if (step.list) {
    outcomes.push({ tools: (await client.listTools()).tools.map((tool) => tool.name) });
    continue;
  }
  if (step.post !== undefined) {
    const answer = await fetch(url, {
      method: "POST",
      headers: { ...headers, "Content-Type": "application/json", Accept: "application/json, text/event-stream", ...(step.headers ?? {}) },
      body: step.post,
    });
    outcomes.push({ status: answer.status, contentType: answer.headers.get("content-type"), body: await answer.text() });
    continue;
  }
  if (step.callEach) {
    const calls = [];
    for (const tool of (await client.listTools()).tools) {
      if ((step.skip ?? []).includes(tool.name)) continue;
      try {
        // The SDK gives a call up after a minute; a loaded machine may
        // take longer, so only a hang ends one.
        const started = Date.now();
        const result = await client.callTool({ name: tool.name, arguments: step.fitted ? fittedFor(tool.inputSchema ?? {}, step.arguments ?? {}) : step.arguments ?? {} }, undefined, { timeout: 600000 });
        calls.push({ name: tool.name, description: tool.description, inputSchema: tool.inputSchema, result, ms: Date.now() - started });
      } catch (error) {
        calls.push({ name: tool.name, description: tool.description, inputSchema: tool.inputSchema, error: String(error) });
      }
      console.log(JSON.stringify(calls[calls.length - 1]));
    }
    outcomes.push({ calls, instructions: client.getInstructions() ?? null, protocolVersion: transport.protocolVersion ?? null });
    continue;
  }
  if (step.missingEach) {
    const calls = [];
    for (const tool of (await client.listTools()).tools) {
      const schema = tool.inputSchema ?? {};
      for (const member of schema.required ?? []) {
        const others = Object.fromEntries((schema.required ?? []).filter((name) => name !== member)
          .map((name) => [name, fittingFor(schema.properties?.[name] ?? {})]));
        try {
          const result = await client.callTool({ name: tool.name, arguments: others }, undefined, { timeout: 600000 });
          calls.push({ name: tool.name, member, result });
        } catch (error) {
          calls.push({ name: tool.name, member, error: String(error), code: error.code ?? null });
        }
      }
    }
    outcomes.push({ calls });
    continue;
  }
  if (step.strayEach) {
    const calls = [];
    const call = async (record, args) => {
      try {
        const result = await client.callTool({ name: record.name, arguments: args }, undefined, { timeout: 600000 });
        calls.push({ ...record, result });
      } catch (error) {
        calls.push({ ...record, error: String(error), code: error.code ?? null });
      }
    };
    for (const tool of (await client.listTools()).tools) {
      const schema = tool.inputSchema ?? {};
      await call({ name: tool.name, member: strayMember, inputSchema: schema }, { ...requiredBut(schema, ""), [strayMember]: "x" });
      for (const [member, memberSchema] of Object.entries(schema.properties ?? {})) {
        for (const [bound, beyond] of [["minimum", -1], ["maximum", 1]]) {
          if (typeof memberSchema?.[bound] !== "number") continue;
          const value = memberSchema[bound] + beyond;
          await call({ name: tool.name, member, beyond: value, bound }, { ...requiredBut(schema, member), [member]: value });
        }
        if (!Array.isArray(memberSchema?.enum) || !memberSchema.enum.length) continue;
        const outside = outsideListOf(memberSchema.enum);
        await call({ name: tool.name, member, outside, listed: memberSchema.enum }, { ...requiredBut(schema, member), [member]: outside });
        // Each listed word in another case, beside a member no tool takes:
        // a refusal that names that member took the word, and nothing runs.
        for (const listed of memberSchema.enum) {
          const cased = typeof listed === "string" ? otherCaseOf(listed, memberSchema.enum) : undefined;
          if (cased === undefined) continue;
          await call({ name: tool.name, member: strayMember, cased, casedMember: member, listed: memberSchema.enum },
            { ...requiredBut(schema, member), [member]: cased, [strayMember]: "x" });
        }
      }
    }
    outcomes.push({ calls });
    continue;
  }
  if (step.mistypeEach) {
    const calls = [];
    for (const tool of (await client.listTools()).tools) {
      for (const [member, wrong, others] of mistypings(tool.inputSchema ?? {})) {
        try {
          const result = await client.callTool({ name: tool.name, arguments: { ...others, [member]: wrong } }, undefined, { timeout: 600000 });
          calls.push({ name: tool.name, member, wrong, result });
        } catch (error) {
          calls.push({ name: tool.name, member, wrong, error: String(error), code: error.code ?? null });
        }
      }
      if (!calls.some((call) => call.name === tool.name))
        calls.push({ name: tool.name, untyped: true });
    }
    outcomes.push({ calls });
    continue;
  }
  const options = step.abortAfterMs ? { signal: AbortSignal.timeout(step.abortAfterMs) } : {};
  try {
    outcomes.push({ result: await client.callTool({ name: step.call, arguments: step.arguments ?? {} }, undefined, options) });
  } catch (error) {
    outcomes.push({ aborted: options.signal?.aborted ?? false, error: String(error) });
  }
  // What the agent saw is out before the next step starts.
  console.log(JSON.stringify(outcomes[outcomes.length - 1]));
}
await Promise.allSettled([...sending]);
console.log(JSON.stringify({ outcomes }));
await client.close();
