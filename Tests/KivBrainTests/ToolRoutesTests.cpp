/*
 * Checks the HTTP routes that list tools and show one of them. Each test fills a BrainToolHost,
 * and in one case a ToolRegistry, then sends a GET through makeResponse and compares the parsed
 * answer. The services hold a plain pointer to the host and a shared pointer to the registry, so
 * tools added later show up in the next request without setting the services again.
 */
#include "KivBrain/Routes/ToolRoutes.h"

#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ToolRegistry.h"
#include "LoopbackRequest.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

using namespace kiv::brain;
using kiv::brain::test::loopbackHeaders;

namespace {

// The services point at the host in the same object, so a copy of this struct would still answer
// from the first one's host.
struct ToolRoutesGateway {
    BrainToolHost host;
    GatewayServices services;

    ToolRoutesGateway() { services.toolHost = &host; }

    void add(std::string name, std::string schema)
    {
        // These tests only read the catalogue, so the handler's reply is never looked at.
        host.registerTool({ name, "about " + name, std::move(schema) },
            [](const ToolArguments&) -> kiv::Expected<std::string> { return std::string("ran"); });
    }

    RawHTTPResponse get(std::string target)
    {
        return parseRawHTTPResponse(
            makeResponse(makeRouteRequest("GET", std::move(target), {}, std::string(loopbackHeaders), std::nullopt, true), services));
    }
};

} // namespace

TEST(ToolRoutesTests, TheCatalogueListsHostToolsInTheOrderTheyRegisteredWithoutSchemas)
{
    ToolRoutesGateway gateway;
    EXPECT_EQ(gateway.get("/v1/tools").body, "[]");
    gateway.add("web_search", R"({"type":"object"})");
    gateway.add("canvas_show", R"({"type":"object"})");
    auto list = gateway.get("/v1/tools");
    EXPECT_EQ(list.statusCode, 200);
    // Comparing parsed JSON ignores spacing and key order but keeps array order, and an extra key
    // such as jsonSchema would fail it.
    EXPECT_EQ(nlohmann::json::parse(list.body), nlohmann::json::parse(R"([
        {"id":"web_search","displayName":"web_search","description":"about web_search"},
        {"id":"canvas_show","displayName":"canvas_show","description":"about canvas_show"}])"));
    // The list route matches the whole target, so even a harmless query makes it a different,
    // unknown path.
    EXPECT_EQ(gateway.get("/v1/tools?x=1").statusCode, 404);
}

TEST(ToolRoutesTests, DetailCarriesTheParsedSchemaAndNamesIncludeTheQuery)
{
    ToolRoutesGateway gateway;
    gateway.add("web_search", R"({"type": "object", "required": ["q"]})");
    gateway.add("broken", "{not json");
    // The query stays part of the tool's name; the array schema tells this tool apart from
    // web_search, whose schema is an object.
    gateway.add("web_search?x=1", R"([])");

    auto detail = gateway.get("/v1/tools/web_search");
    EXPECT_EQ(detail.statusCode, 200);
    EXPECT_EQ(nlohmann::json::parse(detail.body), nlohmann::json::parse(R"({"id":"web_search","displayName":"web_search","description":"about web_search",
        "jsonSchema":{"type":"object","required":["q"]}})"));
    // Schema text that does not parse becomes an empty object, and the tool can still be read.
    EXPECT_EQ(nlohmann::json::parse(gateway.get("/v1/tools/broken").body).at("jsonSchema"), nlohmann::json::object());
    EXPECT_EQ(nlohmann::json::parse(gateway.get("/v1/tools/web_search?x=1").body).at("jsonSchema"), nlohmann::json::array());

    // An empty name and an unknown one get the same answer, compared whole: status, headers and
    // body.
    const RawHTTPResponse bareNotFound { 404, { { "Content-Length", "0" }, { "Connection", "close" } }, "" };
    EXPECT_EQ(gateway.get("/v1/tools/"), bareNotFound);
    EXPECT_EQ(gateway.get("/v1/tools/web_fetch"), bareNotFound);
}

TEST(ToolRoutesTests, AGivenRegistryWithToolsIsTheCatalogueElseTheHostIs)
{
    ToolRoutesGateway gateway;
    gateway.add("host_tool", R"({"type":"object"})");
    auto registry = std::make_shared<ToolRegistry>();
    // The registry is set but still empty here, so the host's tools are listed.
    gateway.services.toolRegistry = registry;
    EXPECT_EQ(nlohmann::json::parse(gateway.get("/v1/tools").body).at(0).at("id"), "host_tool");

    // Registered zeta first, listed alpha first: the registry does not keep registration order as
    // the host does.
    registry->registerTool({ "zeta", "Zeta", "last", R"({"type":"object"})" });
    registry->registerTool({ "alpha", "Alpha", "first", R"({"required":["q"]})" });
    EXPECT_EQ(nlohmann::json::parse(gateway.get("/v1/tools").body), nlohmann::json::parse(R"([
        {"id":"alpha","displayName":"Alpha","description":"first"},
        {"id":"zeta","displayName":"Zeta","description":"last"}])"));
    EXPECT_EQ(nlohmann::json::parse(gateway.get("/v1/tools/alpha").body),
        nlohmann::json::parse(R"({"id":"alpha","displayName":"Alpha","description":"first","jsonSchema":{"required":["q"]}})"));
    // The two sources are not merged: once the registry holds a tool, the host's tools cannot be
    // reached by name either.
    EXPECT_EQ(gateway.get("/v1/tools/host_tool").statusCode, 404);
}
