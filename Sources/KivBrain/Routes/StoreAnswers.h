#pragma once

#include "KivBase/Json.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivSQLite/StoreRegistry.h"

#include <optional>
#include <string_view>

namespace kiv::brain::storeanswer {

// What every answer says of a store file that cannot serve, whichever part
// keeps the file (the memory's file health, the program's store registry).
struct ProblemText {
    std::string_view error; // "<file> cannot be read: <cause>"
    std::string_view file;
    std::string_view cause;
    std::string_view fix;
    std::string_view state; // "waiting", "held" or "unreadable"
};

// The one shape of a store file's problem in an answer: {"error", "file",
// "cause", "fix", "state"}, with no folder of this computer in it.
json::Value problemFields(const ProblemText& problem);
json::Value problemFields(const sqlite::StoreRegistry::Problem& problem);

// Every registered file's problem, for the health reports.
json::Value unservedStores(const sqlite::StoreRegistry* stores);

// The named file's problem as its fields, when it has one.
std::optional<json::Value> unservedStore(const sqlite::StoreRegistry* stores, std::string_view name);
// The same, left empty while the open file still reads: another program
// holds its lock, or its cause stops only writes. A route's write then
// meets that cause itself and answers it, and its reads go on.
std::optional<json::Value> unservedStoreToEveryCall(const sqlite::StoreRegistry* stores, std::string_view name);

// 503 with the named file's problem, when it has one: a road that reads the
// file answers this instead of an empty result.
std::optional<ResponseBytes> unservedStoreResponse(const sqlite::StoreRegistry* stores, std::string_view name);

} // namespace kiv::brain::storeanswer
