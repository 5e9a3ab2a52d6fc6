#pragma once

#include "KivBase/Json.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivConfig/AccessLevel.h"
#include "KivMemory/Vector/AgentRole.h"
#include "KivText/TextLimits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {
struct AddRefusal;
class MemoryFileHealth;
class MemoryFiles;
struct MemoryFileProblem;
class ReachedBefore;
class ReachedFiles;
}

namespace kiv::brain {

// The answer forms and request readings shared by the memory, federation and
// engine routes.
namespace memoryanswer {

// 200, compact JSON, sorted keys, slashes escaped; an object that cannot be
// written gives an empty body with the status kept.
HTTPResponse json(const json::Value& object);
HTTPResponse badRequest(std::string_view message);
HTTPResponse serverError(std::string_view message);
// 503 "store unavailable": the service the route needs is not part of this brain.
HTTPResponse unavailable();
// A JSON error with any status; `fields` adds members beside "error".
HTTPResponse error(int status, std::string_view message, json::Value fields = json::Value::object());
// The error for a memory the index did not add although it should have, its
// message the cause and `retry` what the caller does once it is mended; nothing
// when the index declined it as empty or as one it holds already.
std::optional<HTTPResponse> addFailure(const memory::AddRefusal& refusal, std::string_view retry, json::Value fields = json::Value::object());
// The answer for a change or deletion the memory refused, never a 200: 503
// while another program holds the file or the index is not ready or cannot
// embed (its message says what to close or start), 500 with the cause for
// any other failure of the file, 400 for an empty text, 404 for no such
// memory. `retry` ends the message: what the caller does once it is mended.
HTTPResponse writeFailure(const memory::AddRefusal& refusal, std::string_view retry);
// 503 for a memory file that cannot serve, with "error", "fix", "file" and
// "state" ("waiting" or "unreadable").
HTTPResponse unservedFile(const memory::MemoryFileProblem& problem);
// The same for the first of `files` that cannot serve now; nothing when all
// can (or the brain has no such health).
std::optional<HTTPResponse> unservedFile(const memory::MemoryFileHealth* health, memory::MemoryFiles files);
// What a road answers in place of its handler: before the handler, the
// first file its row names in the route files (or it reached on an earlier
// call) that cannot serve now; after it, the first file it reached on this
// call that cannot serve (and the road remembers what it reached). Nothing
// when every file serves. A file reached for the first time is a debug line
// ("GET /v1/zuz/facts reaches zuz.db"), and one the row does not name an
// error line: over that file, bad, the road's first call ran its handler.
std::optional<HTTPResponse> unservedBefore(const memory::MemoryFileHealth* health, const RouteSignature& row, const memory::ReachedBefore& before);
std::optional<HTTPResponse> unservedAfter(const memory::MemoryFileHealth* health, const RouteSignature& row, memory::ReachedBefore& before,
    memory::ReachedFiles& reached);
// Every memory file that cannot serve now, each {"error", "file", "cause",
// "fix", "state"} as every store file's, for the health reports; empty when all can.
json::Value unservedFiles(const memory::MemoryFileHealth* health);
// 404 "No memory with ID <id>".
HTTPResponse unknownMemory(std::int64_t id);
// 403 "Insufficient access level", the error peers compare, with the token
// the route takes and where it is set, as every token refusal says.
HTTPResponse refusal();
// 404, no headers, empty body.
HTTPResponse noRoute();

bool below(config::AccessLevel level, config::AccessLevel needed);

// The body as a JSON object; nothing when it is empty, not JSON or not an object.
std::optional<json::Value> bodyObject(const HTTPRequest& request);
std::optional<json::Value> bodyObject(std::string_view body);

// 400 naming the first text in a write's body, at any depth, longer than
// `maxBytes` ("entities[2] exceeds 65536-byte cap (got N)"); nothing when
// every text fits or the body is no JSON object. A body no longer than the
// cap cannot hold such a text and is not parsed.
std::optional<HTTPResponse> oversizedText(std::string_view body, std::size_t maxBytes = text::maxStoredTextBytes);

// An optional sign then digits only, no overflow.
std::optional<std::int64_t> signedDecimal(std::string_view text);

// Every sensitivity `narrower` may read, `wider` may read too.
bool readsNoMoreThan(memory::AgentRole narrower, memory::AgentRole wider);

// The reader role a caller acts as. The server derives the widest role from
// who is calling (a mesh peer reads what may be shared, the owner everything);
// a requested role (lower-cased, one of the lower-case identifiers) is taken
// only when it reads no more than that; absent or wider, the caller's default
// (vello for the owner, sharedExport for a peer).
memory::AgentRole readerRole(config::AccessLevel level, const std::optional<std::string>& requested);

// The resident memories the role may read, in their order.
std::vector<memory::IndexEntry> visibleEntries(const std::vector<memory::IndexEntry>& entries, memory::AgentRole role);

} // namespace memoryanswer

} // namespace kiv::brain
