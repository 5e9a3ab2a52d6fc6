/*
 * Builds the JSON answers shared by the memory routes and does their common request reading:
 * refusals, file health checks, number parsing and reader roles. Nearly every failure ends in
 * error(), which takes file system paths out of messages with status 500 and above. unservedBefore
 * and unservedAfter bracket a route's handler: the first checks the files already known for the
 * route, the second adds those just reached to the caller's ReachedBefore, so that the next call
 * checks them up front. An empty optional from these checks means there is nothing to answer and
 * the caller goes on. The functions keep no changing state of their own.
 */
#include "KivBrain/Routes/MemoryRouteAnswers.h"

#include "KivBase/TokenRefusal.h"

#include "KivBase/JsonShapes.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Routes/RouteFiles.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivMemory/MemoryFiles.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivText/Text.h"

#include <array>
#include <charconv>
#include <utility>

namespace kiv::brain::memoryanswer {

namespace {

const std::map<std::string, std::string> jsonHeaders { { "Content-Type", "application/json" } };

// readsNoMoreThan compares roles over this list alone. A sensitivity added to the enum but not
// here would go uncompared, and a role that reads more could pass as narrower.
constexpr std::array<memory::MemorySensitivity, 4> allSensitivities { memory::MemorySensitivity::public_,
    memory::MemorySensitivity::internal_, memory::MemorySensitivity::sensitive, memory::MemorySensitivity::restricted };

// The place of the first text longer than the cap and its size, as
// "key.inner[3]".
std::optional<std::pair<std::string, std::size_t>> firstOversizedText(const json::Value& value, const std::string& place, std::size_t maxBytes)
{
    // Sizes are in bytes and the cap itself is allowed. With a cap of 4, {"entities": ["ab",
    // "abcdef"]} passes "entities[0]" and returns "entities[1]" with 6. Object keys are not
    // measured.
    if (value.is_string()) {
        const auto size = value.get_ref<const std::string&>().size();
        return size > maxBytes ? std::optional(std::pair(place, size)) : std::nullopt;
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto found = firstOversizedText(member, place.empty() ? key : place + "." + key, maxBytes))
                return found;
        }
    }
    if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (auto found = firstOversizedText(value[index], place + "[" + std::to_string(index) + "]", maxBytes))
                return found;
        }
    }
    return std::nullopt;
}

// The refusal's text ends in a full stop when it ends in no other mark, so
// a sentence can follow it.
std::string asSentence(std::string text)
{
    if (!text.empty() && text.back() != '.' && text.back() != '?' && text.back() != '!')
        text += '.';
    return text;
}

} // namespace

HTTPResponse json(const json::Value& object)
{
    auto body = jsonSerialize(object);
    return { 200, jsonHeaders, body ? *body : std::string() };
}

// `fields` must be a JSON object. Its other members go out as given, so a caller that puts a path
// in one has to strip it first. "error" is set last and replaces a member of that name.
HTTPResponse error(int status, std::string_view message, json::Value fields)
{
    constexpr int firstServerErrorStatus = 500;
    const std::string shown = status >= firstServerErrorStatus ? withoutFileSystemPaths(message) : std::string(message);
    fields["error"] = shown;
    auto body = jsonSerialize(fields);
    return { status, jsonHeaders, body ? *body : std::string() };
}

namespace {

// A write the file refused: held, damaged or a full disk are the person's to
// clear (503, with the fix); any other failure is the store's own (500). The
// refusal's message already ends in its fix.
HTTPResponse storeRefused(const memory::AddRefusal& refusal, std::string_view retry, json::Value fields)
{
    // Stripped here because error() cleans only the message.
    if (!refusal.fix.empty())
        fields["fix"] = withoutFileSystemPaths(refusal.fix);
    const int status = refusal.reason == memory::AddRefusal::Reason::storeFailed ? 500 : 503;
    // The mark added by asSentence keeps the two parts apart: "disk full" with the retry "Send it
    // again." reads "disk full. Send it again."
    return error(status, asSentence(refusal.message) + (retry.empty() ? "" : " " + std::string(retry)), std::move(fields));
}

} // namespace

// Nothing means the index declined the text for a reason that is no failure, so the caller must
// not take an empty result for a memory that was added. The switch has no default, which lets a
// compiler warn when a new reason is not handled.
std::optional<HTTPResponse> addFailure(const memory::AddRefusal& refusal, std::string_view retry, json::Value fields)
{
    using Reason = memory::AddRefusal::Reason;
    switch (refusal.reason) {
    case Reason::emptyText:
    case Reason::duplicate:
        return std::nullopt;
    case Reason::storeBusy:
    case Reason::storeDamaged:
    case Reason::diskFull:
    case Reason::storeFailed:
        return storeRefused(refusal, retry, std::move(fields));
    case Reason::notFound:
    case Reason::notReady:
    case Reason::notEmbedded:
        break;
    }
    return error(503, asSentence(refusal.message) + " " + std::string(retry), std::move(fields));
}

// Unlike addFailure this answers for every reason: an empty text is 400 and a duplicate 409, where
// addFailure gives nothing. The 400 and 404 leave out `retry`.
HTTPResponse writeFailure(const memory::AddRefusal& refusal, std::string_view retry)
{
    using Reason = memory::AddRefusal::Reason;
    const std::string message = asSentence(refusal.message) + (retry.empty() ? "" : " " + std::string(retry));
    switch (refusal.reason) {
    case Reason::emptyText:
        return error(400, refusal.message);
    case Reason::notFound:
        return error(404, refusal.message);
    case Reason::duplicate:
        return error(409, message);
    case Reason::storeBusy:
    case Reason::storeDamaged:
    case Reason::diskFull:
    case Reason::storeFailed:
        // storeRefused joins the retry text to the refusal's message itself, so it gets the
        // refusal and not the `message` built above.
        return storeRefused(refusal, retry, json::Value::object());
    case Reason::notReady:
    case Reason::notEmbedded:
        break;
    }
    return error(503, message);
}

namespace {

// A problem as every store file's is shown: no folder of this computer, only file names.
json::Value problemFields(const memory::MemoryFileProblem& problem)
{
    return storeanswer::problemFields({ .error = problem.error, .file = problem.path, .cause = problem.cause, .fix = problem.fix,
        .state = problem.stateName() });
}

} // namespace

// The problem's error is also passed as the message, so the "error" sent is the one error() has
// stripped of paths.
HTTPResponse unservedFile(const memory::MemoryFileProblem& problem) { return error(503, problem.error, problemFields(problem)); }

// Without a health object the list is empty, just as when every file serves; a reader of the
// report cannot tell the two apart.
json::Value unservedFiles(const memory::MemoryFileHealth* health)
{
    auto listed = json::Value::array();
    if (!health)
        return listed;
    for (const auto& problem : health->problems())
        listed.push_back(problemFields(problem));
    return listed;
}

namespace {

// The shared check behind the other forms. A route that touches no memory file, or a brain without
// health, is never held back here.
std::optional<HTTPResponse> unservedFor(const memory::MemoryFileHealth* health, memory::MemoryFiles files, memory::MemoryFileHealth::Use use)
{
    if (!health || files.empty())
        return std::nullopt;
    auto problem = health->problemWith(files, use);
    if (!problem)
        return std::nullopt;
    return unservedFile(*problem);
}

// The routes that only read although they are asked with a body.
constexpr std::array<std::string_view, 2> kReadingPosts { "/v1/memory/search", "/v1/retrieve" };

// Whether the road only reads its files: a full disk does not stop it.
memory::MemoryFileHealth::Use useOf(const RouteSignature& row)
{
    using Use = memory::MemoryFileHealth::Use;
    if (row.method == "GET" || row.method == "HEAD")
        return Use::reads;
    // The path must match exactly. POST "/v1/retrieve" reads, while POST
    // "/v1/memory/records/restore" falls through to writes, the stricter use, as does a reading
    // POST left off the list.
    if (row.method == "POST" && std::ranges::find(kReadingPosts, row.path) != kReadingPosts.end())
        return Use::reads;
    return Use::writes;
}

} // namespace

// With no route row to judge by, the use is taken as writing, so a full disk counts here even for
// a caller that only reads.
std::optional<HTTPResponse> unservedFile(const memory::MemoryFileHealth* health, memory::MemoryFiles files)
{
    return unservedFor(health, files, memory::MemoryFileHealth::Use::writes);
}

// Joins the files the row names with those remembered from earlier calls, so a file missing from
// the row is still checked once a call has reached it.
std::optional<HTTPResponse> unservedBefore(const memory::MemoryFileHealth* health, const RouteSignature& row, const memory::ReachedBefore& before)
{
    return unservedFor(health, memoryFilesOf(row) | before.files(), useOf(row));
}

std::optional<HTTPResponse> unservedAfter(const memory::MemoryFileHealth* health, const RouteSignature& row, memory::ReachedBefore& before,
    memory::ReachedFiles& reached)
{
    // Recording ends before anything is judged, and add() gives back only the files new to this
    // route. If the row names A and the handler reaches A and B for the first time, both get a
    // debug line and B an error line as well.
    const auto files = reached.stop();
    const auto fresh = before.add(files);
    const auto named = memoryFilesOf(row);
    for (auto file : everyMemoryFile()) {
        if (!fresh.contains(file))
            continue;
        const auto reach = row.method + " " + row.path + " reaches " + std::string(memoryFileName(file));
        base::KIVLog::debug(reach, "Memory");
        if (!named.contains(file))
            base::KIVLog::error(reach + ", which its row of the route files does not name: over that file, bad, its first call ran its handler", "Memory");
    }
    // Checks every file reached on this call, not just the fresh ones, since a file known for long
    // may have gone bad while the handler ran.
    return unservedFor(health, files, useOf(row));
}

HTTPResponse unknownMemory(std::int64_t id)
{
    return error(404, "No memory with ID " + std::to_string(id));
}

HTTPResponse badRequest(std::string_view message)
{
    return error(400, message);
}

HTTPResponse serverError(std::string_view message)
{
    return error(500, message);
}

HTTPResponse unavailable()
{
    return error(503, "store unavailable");
}

HTTPResponse refusal()
{
    const auto taken = base::tokenRefusal(base::RouteToken::gatewayOrDevice, false);
    return error(403, "Insufficient access level", { { "fix", "this route needs a bearer token: " + taken.fix }, { "token", taken.token } });
}

HTTPResponse noRoute()
{
    return { 404, {}, {} };
}

// Compares the enum's numeric values, so AccessLevel must stay ordered from least to most access.
// Equal levels are not below.
bool below(config::AccessLevel level, config::AccessLevel needed)
{
    return static_cast<int>(level) < static_cast<int>(needed);
}

std::optional<json::Value> bodyObject(std::string_view body)
{
    return json::parseObject(body);
}

std::optional<json::Value> bodyObject(const HTTPRequest& request)
{
    return bodyObject(request.body);
}

std::optional<HTTPResponse> oversizedText(std::string_view body, std::size_t maxBytes)
{
    // The shortcut holds because a JSON escape takes at least as many bytes as the text it stands
    // for, so no decoded text outgrows its body.
    if (body.size() <= maxBytes)
        return std::nullopt;
    auto object = bodyObject(body);
    // A body that is no JSON object passes without an answer, which leaves refusing it to the
    // route's own body check.
    auto found = object ? firstOversizedText(*object, {}, maxBytes) : std::nullopt;
    if (!found)
        return std::nullopt;
    return badRequest(text::overLimitMessage(found->first, maxBytes, found->second));
}

std::optional<std::int64_t> signedDecimal(std::string_view text)
{
    std::string digits;
    // from_chars takes a leading minus but not a plus, so the sign is removed and only a minus put
    // back: "+7" is parsed as "7".
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-')
            digits = "-";
        text.remove_prefix(1);
    }
    // Refuses a lone sign and a second one. Without this "+-5" would be read as -5.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    digits += text;
    std::int64_t value = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end is compared too: "12a"
    // is refused and not read as 12. A value too large for 64 bits sets the failure.
    if (failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// A subset test over what canRead allows, not a ranking: a role passes against itself, and of two
// roles that each read something the other may not, neither passes.
bool readsNoMoreThan(memory::AgentRole narrower, memory::AgentRole wider)
{
    for (auto sensitivity : allSensitivities) {
        if (memory::canRead(narrower, sensitivity) && !memory::canRead(wider, sensitivity))
            return false;
    }
    return true;
}

memory::AgentRole readerRole(config::AccessLevel level, const std::optional<std::string>& requested)
{
    const bool owner = !below(level, config::AccessLevel::owner);
    // `widest` limits what may be requested and `fallback` is what is used otherwise. The fallback
    // is returned without being compared, so vello has to stay within what directUser reads.
    const auto widest = owner ? memory::AgentRole::directUser : memory::AgentRole::sharedExport;
    const auto fallback = owner ? memory::AgentRole::vello : memory::AgentRole::sharedExport;
    if (!requested)
        return fallback;
    auto role = memory::agentRoleFromRaw(text::lowercased(*requested));
    // An unknown or too wide role is replaced without an error. A peer asking for a role that
    // reads even one sensitivity closed to sharedExport acts as sharedExport.
    if (!role || !readsNoMoreThan(*role, widest))
        return fallback;
    return *role;
}

// Copies the readable entries and leaves the input as it was. It applies the role as given, so a
// role asked for by a caller should first pass through readerRole.
std::vector<memory::IndexEntry> visibleEntries(const std::vector<memory::IndexEntry>& entries, memory::AgentRole role)
{
    std::vector<memory::IndexEntry> visible;
    for (const auto& entry : entries) {
        if (memory::canRead(role, entry.sensitivity))
            visible.push_back(entry);
    }
    return visible;
}

} // namespace kiv::brain::memoryanswer
