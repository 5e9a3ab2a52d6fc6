/*
 * Exercises the host that holds the tools a model may call: registering, listing, removing by
 * module label, encoding for the model, and dispatching. A registration pairs a definition with an
 * executor; the host lists the definitions, and its dispatcher runs executors by name. Several
 * tests therefore check both after a change, since a tool listed but not callable, or the reverse,
 * would mislead the model. A dispatch checks the arguments against the declared schema, runs the
 * executor and turns whatever happens into text and an error flag. Each test builds its own host,
 * so no registration carries over.
 */
#include "KivBrain/Tools/BrainToolHost.h"
#include "ToolNames.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <string>
#include <vector>

using namespace kiv::brain;
using kiv::brain::test::namesOf;

namespace {

// Declares no members, so tools built with it are called without arguments. The echo tool below
// reads one and therefore brings its own schema.
const std::string objectSchema = R"({"type":"object","properties":{}})";

// Makes an executor that ignores its arguments and succeeds with a fixed text. The text is
// captured by value, so the executor stays valid after this function returns.
ToolExecutor answering(std::string text)
{
    return [text](const ToolArguments&) -> kiv::Expected<std::string> { return text; };
}

AnthropicTool tool(std::string name, std::string description = "d")
{
    return { std::move(name), std::move(description), objectSchema };
}

} // namespace

TEST(ToolHostTests, ReRegisteringReplacesDefinitionAndExecutorAndListsAreSortedByName)
{
    BrainToolHost host;
    host.registerTool(tool("x", "first"), answering("one"));
    host.registerTool(tool("x", "second"), answering("two"));
    ASSERT_EQ(host.currentTools().size(), 1u);
    EXPECT_EQ(host.currentTools()[0].description, "second");
    // Dispatching proves that the executor was replaced along with the description; checking the
    // list alone would miss a new definition still paired with the old code.
    EXPECT_EQ(host.currentDispatcher().dispatch("x", {}), (DispatchResult { "two", false }));

    for (auto name : { "web_b", "canvas_a", "zuz_c" })
        host.registerTool(tool(name), answering(name));
    // Sorted by name, not by registration: x came first and zuz_c last, and web_b was registered
    // before canvas_a.
    const std::vector<std::string> sorted { "canvas_a", "web_b", "x", "zuz_c" };
    EXPECT_EQ(namesOf(host.currentTools()), sorted);
    EXPECT_EQ(host.registeredNames(), sorted);
    EXPECT_EQ(host.currentDispatcher().registeredNames(), sorted);
}

TEST(ToolHostTests, DispatchTurnsEveryOutcomeIntoTextAndFlag)
{
    BrainToolHost host;
    host.registerTool(tool("fails"), [](const ToolArguments&) -> kiv::Expected<std::string> { return kiv::fail("boom"); });
    // Leaves by an exception where "fails" returns an error value. Dispatch has to turn both into
    // the same "Tool '...' failed: " form, so that an exception does not escape into the chat
    // turn.
    host.registerTool(tool("throws"), [](const ToolArguments&) -> kiv::Expected<std::string> {
        return nlohmann::json::parse("not json").dump();
    });
    // To the executor this is a success. The flag has to come from reading the returned text,
    // which is passed on unchanged.
    host.registerTool(tool("own_error"), answering(R"({"ok":false,"error":"no such file"})"));
    host.registerTool(AnthropicTool { "echo", "d", R"({"type":"object","properties":{"text":{"type":"string"}}})" }, [](const ToolArguments& args) -> kiv::Expected<std::string> { return args.at("text").get<std::string>(); });

    // This reference is kept while "binary" is registered further down and still finds it, so the
    // dispatcher follows the host's changes and is not a snapshot.
    auto& dispatcher = host.currentDispatcher();
    EXPECT_EQ(dispatcher.dispatch("nope", {}), (DispatchResult { "Unknown tool: nope", true }));
    EXPECT_EQ(dispatcher.dispatch("fails", {}), (DispatchResult { "Tool 'fails' failed: boom", true }));
    // A tool's own {"ok": false} answer is a failure too.
    EXPECT_EQ(dispatcher.dispatch("own_error", {}), (DispatchResult { R"({"ok":false,"error":"no such file"})", true }));
    EXPECT_EQ(dispatcher.dispatch("echo", { { "text", "hi" } }), (DispatchResult { "hi", false }));
    auto thrown = dispatcher.dispatch("throws", {});
    // Just the flag and the prefix are checked, because the rest is the JSON library's own
    // wording.
    EXPECT_TRUE(thrown.isError);
    EXPECT_TRUE(thrown.text.starts_with("Tool 'throws' failed: ")) << thrown.text;

    // Output that is not UTF-8 reaches the model with its bad bytes replaced.
    host.registerTool(tool("binary"), answering("ok \xff\xfe done"));
    // 0xFF and 0xFE are each replaced by one U+FFFD, whose UTF-8 bytes are EF BF BD. Repairing the
    // text does not make the call a failure.
    EXPECT_EQ(dispatcher.dispatch("binary", {}), (DispatchResult { "ok \xEF\xBF\xBD\xEF\xBF\xBD done", false }));
}

TEST(ToolHostTests, ModuleLabelsRemoveEveryNameEverRegisteredUnderThem)
{
    // `steps` acts on a host that already holds "keep"; `remaining` is written in name order
    // because that is how the host lists names.
    struct Case {
        const char* name;
        std::function<void(BrainToolHost&)> steps;
        std::vector<std::string> remaining;
    };
    // A label remembers names, not registrations. x registered under A and then B goes when either
    // label is removed, and still goes under A after being unregistered and registered again
    // without a label. Removing a label also forgets its names: in the last case the second
    // removal of A finds nothing, so the new x stays.
    const Case cases[] = {
        { "x under A then B, remove B",
            [](BrainToolHost& h) { h.registerTool(tool("x"), answering("1"), "A"); h.registerTool(tool("x"), answering("2"), "B"); h.unregisterTools("B"); },
            { "keep" } },
        { "x under A then B, remove A",
            [](BrainToolHost& h) { h.registerTool(tool("x"), answering("1"), "A"); h.registerTool(tool("x"), answering("2"), "B"); h.unregisterTools("A"); },
            { "keep" } },
        { "removed by name, re-registered without a label, then A removed",
            [](BrainToolHost& h) { h.registerTool(tool("x"), answering("1"), "A"); h.unregister("x"); h.registerTool(tool("x"), answering("2")); h.unregisterTools("A"); },
            { "keep" } },
        { "a label never used",
            [](BrainToolHost& h) { h.registerTool(tool("x"), answering("1"), "A"); h.unregisterTools("never"); },
            { "keep", "x" } },
        { "a label removed twice",
            [](BrainToolHost& h) { h.registerTool(tool("x"), answering("1"), "A"); h.unregisterTools("A"); h.registerTool(tool("x"), answering("2")); h.unregisterTools("A"); },
            { "keep", "x" } },
    };
    for (const auto& c : cases) {
        BrainToolHost host;
        // Registered without a label, so it must survive each removal and shows that unlabelled
        // tools are left alone.
        host.registerTool(tool("keep"), answering("k"));
        c.steps(host);
        EXPECT_EQ(host.registeredNames(), c.remaining) << c.name;
        // Checked apart from the listing, because a removed tool must also stop being callable.
        EXPECT_EQ(host.currentDispatcher().registeredNames(), c.remaining) << c.name;
    }
}

TEST(ToolHostTests, FunctionStyleParametersBecomeTheSchemaUnlessTheyHaveNoJSONForm)
{
    BrainToolHost host;
    const nlohmann::json parameters { { "type", "object" }, { "properties", { { "q", { { "type", "string" } } } } }, { "required", { "q" } } };
    // The last argument is the module label, which the removal at the end of this test relies on.
    host.registerOpenAIStyle("web_search", "Search the web", parameters, answering("found"), "web");
    ASSERT_EQ(host.currentTools().size(), 1u);
    const auto listed = host.currentTools()[0];
    EXPECT_EQ(listed.description, "Search the web");
    // Offered as it is checked: a schema that does not say what it does
    // with other members refuses them, and says so.
    auto offered = parameters;
    offered["additionalProperties"] = false;
    // Comparing text works because nlohmann::json writes object members in key order, so equal
    // schemas give equal strings.
    EXPECT_EQ(listed.inputSchema, offered.dump());
    auto encoded = encodeJson(listed);
    ASSERT_TRUE(encoded.has_value());
    // The definition stores its schema as text, but it must go out as a nested JSON object under
    // input_schema, not as a quoted string.
    EXPECT_EQ(nlohmann::json::parse((*encoded).dump()), (nlohmann::json { { "name", "web_search" }, { "description", "Search the web" }, { "input_schema", offered } }));

    // Two ways to have no JSON form: a string that is not UTF-8, and NaN. dump() throws on the
    // first but would write the second as null, so a failing dump() alone would not catch both.
    for (const auto& unwritable : { nlohmann::json { { "bad", "\xff\xfe" } }, nlohmann::json { { "n", std::nan("") } } }) {
        host.registerOpenAIStyle("web_search", "replaced", unwritable, answering("replaced"));
        // A refused registration must leave the earlier one whole, so the old description and the
        // old executor are both checked.
        EXPECT_EQ(host.currentTools()[0].description, "Search the web");
        EXPECT_EQ(host.currentDispatcher().dispatch("web_search", { { "q", "kiv" } }).text, "found");
    }
    host.unregisterTools("web");
    EXPECT_TRUE(host.currentTools().empty());
}

TEST(ToolHostTests, ASchemaThatIsNotJSONIsListedAndDispatchedButCannotBeEncoded)
{
    BrainToolHost host;
    // registerTool takes the schema as text and does not reject this one. Calling the tool without
    // arguments still works, and the problem surfaces when the definition is encoded for the
    // model.
    host.registerTool(AnthropicTool { "broken", "d", "{not json" }, answering("ran"));
    EXPECT_EQ(host.registeredNames(), std::vector<std::string> { "broken" });
    EXPECT_EQ(host.currentDispatcher().dispatch("broken", {}), (DispatchResult { "ran", false }));
    EXPECT_FALSE(encodeJson(host.currentTools()[0]).has_value());
}

// Every call's arguments are held against the schema its tool declares
// before it runs: a call that does not fit never reaches the tool, and its
// refusal names the member and what it needs.
TEST(ToolHostTests, ArgumentsThatDoNotFitTheDeclaredSchemaNeverReachTheTool)
{
    // Says nothing about undeclared members at the top, where they are refused, while "options"
    // forbids them outright and "headers" allows them if they are strings. "style" names a type
    // that JSON Schema does not have and "loose" names none, so neither restricts its value.
    const auto schema = nlohmann::json::parse(R"({"type":"object","required":["query"],"properties":{
        "query":{"type":"string"},"top_k":{"type":"integer"},"weight":{"type":"number"},"exact":{"type":"boolean"},
        "range":{"type":"string","enum":["today","week"]},"entities":{"type":"array","items":{"type":"string"}},
        "options":{"type":"object","required":["size"],"properties":{"size":{"type":"integer"}},"additionalProperties":false},
        "label":{"type":["string","null"]},"style":{"type":"colour"},"loose":{},
        "limit":{"type":"integer","minimum":1,"maximum":50},"share":{"type":"number","exclusiveMinimum":0},
        "modifiers":{"type":"array","items":{"type":"string","enum":["shift","cmd"]}},
        "headers":{"type":"object","additionalProperties":{"type":"string","description":"Any header name the request sends."}}}})");
    BrainToolHost host;
    // Collects the arguments as the executor receives them. An empty list proves that a call was
    // stopped, and the contents show what was converted on the way.
    std::vector<nlohmann::json> ran;
    host.registerOpenAIStyle("recall", "d", schema, [&ran](const ToolArguments& args) -> kiv::Expected<std::string> {
        ran.emplace_back(args);
        return "ran";
    });
    struct Case {
        nlohmann::json args;
        std::string refusal; // empty: the call fits and runs
        // The path to the offending member, with dots for nesting and a zero-based index for
        // lists: "options.size", "entities[1]".
        std::string member;
        // What the member needs, in a shorter form than in the refusal: "boolean" where the
        // sentence says "true or false".
        std::string expected;
    };
    // The rows fix the order of the checks. A null counts as missing for a required member, is
    // accepted for an optional one, and does not excuse an undeclared one. The type is judged
    // before the listed words, so `range` given false "must be a string". Text is read as a number
    // before the bounds are applied: "51" for `limit` becomes 51 and fails against 50. The refusal
    // lists the declared members alphabetically, not in schema order.
    const std::vector<Case> cases {
        { { { "query", true } }, "`query` must be a string, not a boolean", "query", "string" },
        { { { "query", "q" }, { "top_k", "ten" } }, "`top_k` must be an integer, not a string", "top_k", "integer" },
        { { { "query", "q" }, { "weight", "heavy" } }, "`weight` must be a number, not a string", "weight", "number" },
        { { { "query", "q" }, { "exact", "yes" } }, "`exact` must be true or false, not a string", "exact", "boolean" },
        { nlohmann::json::object(), "`query` is required: a string", "query", "string" },
        { { { "query", nullptr } }, "`query` is required: a string", "query", "string" },
        { { { "query", "q" }, { "options", nlohmann::json::object() } }, "`options.size` is required: an integer", "options.size", "integer" },
        { { { "query", "q" }, { "top_k", "two" } }, "`top_k` must be an integer, not a string", "top_k", "integer" },
        { { { "query", "q" }, { "entities", "Ada" } }, "`entities` must be an array, not a string", "entities", "array" },
        { { { "query", "q" }, { "range", false } }, "`range` must be a string, not a boolean", "range", "string" },
        { { { "query", "q" }, { "entities", 7 } }, "`entities` must be an array, not a number", "entities", "array" },
        { { { "query", "q" }, { "entities", { "Ada", nullptr } } }, "`entities[1]` must be a string, not null", "entities[1]", "string" },
        { { { "query", "q" }, { "options", { { "size", true } } } }, "`options.size` must be an integer, not a boolean", "options.size", "integer" },
        { { { "query", "q" }, { "label", true } }, "`label` must be a string or null, not a boolean", "label", "string or null" },
        // A member the schema does not declare, at the top (where saying
        // nothing refuses it) and inside an object that refuses it.
        { { { "query", "q" }, { "limt", 3 } }, "`limt` is not one of its arguments, which are `entities`, `exact`, `headers`, `label`, `limit`, `loose`, "
            "`modifiers`, `options`, `query`, `range`, `share`, `style`, `top_k`, `weight`", "limt", "one of the declared members: `entities`, `exact`, "
            "`headers`, `label`, `limit`, `loose`, `modifiers`, `options`, `query`, `range`, `share`, `style`, `top_k`, `weight`" },
        { { { "query", "q" }, { "extra", nullptr } }, "`extra` is not one of its arguments, which are `entities`, `exact`, `headers`, `label`, `limit`, "
            "`loose`, `modifiers`, `options`, `query`, `range`, `share`, `style`, `top_k`, `weight`", "extra", "one of the declared members: `entities`, "
            "`exact`, `headers`, `label`, `limit`, `loose`, `modifiers`, `options`, `query`, `range`, `share`, `style`, `top_k`, `weight`" },
        { { { "query", "q" }, { "options", { { "size", 2 }, { "sise", 2 } } } }, "`options.sise` is not one of the members of `options`, which are `size`",
            "options.sise", "one of the declared members: `size`" },
        // A member the schema lets in is held to the schema it gives them.
        { { { "query", "q" }, { "headers", { { "Accept", true } } } }, "`headers.Accept` must be a string, not a boolean", "headers.Accept", "string" },
        // A value outside the listed ones, at the top and in a list's items.
        { { { "query", "q" }, { "range", "fortnight" } }, R"(`range` must be one of "today", "week", not "fortnight")", "range", R"(one of "today", "week")" },
        { { { "query", "q" }, { "modifiers", { "shift", "alt" } } }, R"(`modifiers[1]` must be one of "shift", "cmd", not "alt")", "modifiers[1]",
            R"(one of "shift", "cmd")" },
        // A number beyond a declared bound, written as a number or as text.
        { { { "query", "q" }, { "limit", 0 } }, "`limit` must be at least 1, not 0", "limit", "a number at least 1" },
        { { { "query", "q" }, { "limit", "51" } }, "`limit` must be at most 50, not 51", "limit", "a number at most 50" },
        { { { "query", "q" }, { "share", 0 } }, "`share` must be more than 0, not 0", "share", "a number more than 0" },
        // What fits runs: an optional member left null, a declared null, a
        // type the schema does not constrain, a bound met.
        { { { "query", "q" }, { "top_k", nullptr }, { "label", nullptr }, { "style", 3 }, { "loose", { 1 } }, { "headers", { { "Accept", "x" } } } }, "", "",
            "" },
        { { { "query", "q" }, { "entities", { "Ada" } }, { "options", { { "size", 2 } } }, { "range", "week" }, { "weight", 1 }, { "limit", 50 },
              { "modifiers", { "cmd" } }, { "share", 0.5 } },
            "", "", "" },
        // A listed word is taken in any case; a word not listed is refused.
        { { { "query", "q" }, { "range", "WEEK" } }, "", "", "" },
        { { { "query", "q" }, { "range", "month" } }, R"(`range` must be one of "today", "week", not "month")", "range", R"(one of "today", "week")" },
        // An integer is a whole number: a fraction is refused, written as a
        // number or as text.
        { { { "query", "q" }, { "top_k", 2.5 } }, "`top_k` must be an integer, not the fraction 2.5", "top_k", "integer" },
        { { { "query", "q" }, { "options", { { "size", "1.5" } } } }, "`options.size` must be an integer, not the fraction 1.5", "options.size", "integer" },
    };
    for (const auto& c : cases) {
        // Emptied for each row, so the counts below belong to this row's call alone.
        ran.clear();
        auto result = host.currentDispatcher().dispatch("recall", c.args.get<ToolArguments>());
        if (c.refusal.empty()) {
            EXPECT_EQ(result, (DispatchResult { "ran", false })) << c.args;
            EXPECT_EQ(ran.size(), 1u) << c.args;
            continue;
        }
        EXPECT_TRUE(ran.empty()) << c.args << " ran the tool";
        // The refusal sits inside a fixed sentence that tells the model what to do next. For
        // `top_k` given "ten" the whole text is: Tool 'recall' was not run: `top_k` must be an
        // integer, not a string. Call it again with arguments that fit its schema.
        EXPECT_EQ(result.text, "Tool 'recall' was not run: " + c.refusal + ". Call it again with arguments that fit its schema.") << c.args;
        EXPECT_TRUE(result.isError) << c.args;
        // Stops the test here if the details are absent, since the next two lines read through the
        // optional.
        ASSERT_TRUE(result.refusedArguments.has_value()) << c.args;
        EXPECT_EQ(result.refusedArguments->member, c.member) << c.args;
        EXPECT_EQ(result.refusedArguments->expected, c.expected) << c.args;
    }

    // A whole number written as a fraction is the integer it names.
    ran.clear();
    EXPECT_FALSE(host.currentDispatcher().dispatch("recall", { { "query", "q" }, { "top_k", 5.0 }, { "options", { { "size", 3.0 } } } }).isError);
    ASSERT_EQ(ran.size(), 1u);
    // The type is checked apart from the value because nlohmann::json treats 5.0 and 5 as equal,
    // so comparing with 5 alone would also pass for an unconverted fraction. The nested `size`
    // shows that conversion reaches inside objects.
    EXPECT_TRUE(ran[0]["top_k"].is_number_integer()) << ran[0];
    EXPECT_EQ(ran[0]["top_k"], 5);
    EXPECT_TRUE(ran[0]["options"]["size"].is_number_integer()) << ran[0];

    // A text member takes a number's digits as its text, as number members
    // take their digits written as text: one rule both ways.
    ran.clear();
    EXPECT_FALSE(host.currentDispatcher().dispatch("recall", { { "query", 12345 }, { "top_k", "3" }, { "entities", { "Ada", 2 } } }).isError);
    ASSERT_EQ(ran.size(), 1u);
    // A JSON string never equals a number, so these comparisons prove the type as well. 12345
    // arrives as "12345", "3" as 3, and the 2 inside the list as "2". The conversion covers digits
    // only: `query` given true is still refused above.
    EXPECT_EQ(ran[0]["query"], "12345") << ran[0];
    EXPECT_EQ(ran[0]["top_k"], 3) << ran[0];
    EXPECT_EQ(ran[0]["entities"], nlohmann::json({ "Ada", "2" })) << ran[0];
}

TEST(ToolHostTests, ExecutorsRunOutsideTheHostsLocks)
{
    BrainToolHost host;
    // A tool that changes the catalogue and calls another tool while it runs
    // would deadlock if dispatch held either lock.
    host.registerTool(tool("inner"), answering("inner ran"));
    // Captures the host by reference, because it has to change the same host that is running it.
    host.registerTool(tool("outer"), [&host](const ToolArguments&) -> kiv::Expected<std::string> {
        host.registerTool(tool("added"), answering("a"));
        return host.currentDispatcher().dispatch("inner", {}).text;
    });
    EXPECT_EQ(host.currentDispatcher().dispatch("outer", {}).text, "inner ran");
    // Shows that the registration made in mid-call took effect, just as the text above shows that
    // the nested call returned its result.
    EXPECT_TRUE(host.currentDispatcher().has("added"));
}
