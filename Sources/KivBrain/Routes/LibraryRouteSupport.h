#pragma once

// What the /v1/zuz handlers share: the answer forms, reading query values and
// bodies, the reader role, and the handlers themselves.

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/LibraryRouteServices.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivConfig/AccessLevel.h"
#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::library {

// One request as a handler sees it.
struct LibraryCall {
    const HTTPRequest& request;
    // The body when it parsed as a JSON object.
    std::optional<json::Value> body;
    config::AccessLevel level;
    const LibraryRouteServices& services;

    std::optional<std::string> query(std::string_view name) const;
};

// The answer forms the memory routes use too.
using memoryanswer::badRequest;
using memoryanswer::noRoute;
using memoryanswer::refusal;
using memoryanswer::serverError;
using memoryanswer::visibleEntries;

// A service this build has not installed.
HTTPResponse unavailable(std::string_view what);

// A decimal floating-point text; leading white space does not read.
std::optional<double> readNumber(std::string_view text);
int64_t integerParam(const LibraryCall& call, std::string_view name, int64_t fallback);

std::string dateText(time::TimePoint moment);
// The first `count` characters (code points) of a UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count);

// The role a request may read as. The query's `role` (lower-cased, matched
// exactly) or the route's default asks; the caller's level sets the ceiling:
// the gateway token or a paired device reads as the user, anyone else only
// what may be shared. A role that reads beyond the ceiling becomes the ceiling.
memory::AgentRole readerRole(const LibraryCall& call, memory::AgentRole routeDefault);

// id, text, category, score, importance, timestamp.
json::Value scrollJSON(const memory::IndexSearchResult& hit);
// What a reader of a hit also sees of its scroll while it is resident: where
// it came from, its entities, how often it was read and whether it is pinned.
void addResidentDetails(json::Value& scrolls, const std::vector<memory::IndexEntry>& resident);

// Handlers, one per route.
HTTPResponse discovery(const LibraryCall& call);
HTTPResponse browse(const LibraryCall& call);
HTTPResponse recall(const LibraryCall& call);
HTTPResponse digest(const LibraryCall& call);
HTTPResponse graphExpand(const LibraryCall& call);
HTTPResponse recallPeriod(const LibraryCall& call);
HTTPResponse recallEntity(const LibraryCall& call);
HTTPResponse streamPush(const LibraryCall& call);
HTTPResponse statistics(const LibraryCall& call);
HTTPResponse introspect(const LibraryCall& call);
HTTPResponse teach(const LibraryCall& call);
HTTPResponse entities(const LibraryCall& call);
HTTPResponse timeline(const LibraryCall& call);
HTTPResponse facts(const LibraryCall& call);
HTTPResponse status(const LibraryCall& call);
HTTPResponse reload(const LibraryCall& call);
HTTPResponse reflect(const LibraryCall& call);
HTTPResponse dream(const LibraryCall& call);
HTTPResponse dreamAccept(const LibraryCall& call);
HTTPResponse forget(const LibraryCall& call);
HTTPResponse exportScrolls(const LibraryCall& call);
HTTPResponse pin(const LibraryCall& call);
HTTPResponse unpin(const LibraryCall& call);
HTTPResponse update(const LibraryCall& call);
HTTPResponse remove(const LibraryCall& call);

} // namespace kiv::brain::library
