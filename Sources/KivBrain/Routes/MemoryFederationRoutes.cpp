/*
 * Lets other nodes see a summary of the memories, pull the shareable ones and push new ones in
 * signed envelopes. respond picks one of three routes and sends it through a shared sequence:
 * access level, sender, memory files, the work itself, then the files again. Only a push has a
 * real sender check: verifiedSender tests signature and pairing, and respond keeps the resulting
 * envelope for push to read. push then checks age and replay before storePayload validates the
 * content and writes to the index. The trust store remembers seen envelopes, so a reported write
 * failure has to take the mark back.
 */
#include "KivBrain/Routes/MemoryFederationRoutes.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/MemoryFiles.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <variant>

namespace kiv::brain::memoryfederationroutes {

namespace {

using config::AccessLevel;
namespace answer = memoryanswer;

constexpr std::string_view digestPath = "/v1/zuz/federation/digest";
constexpr std::string_view pullPath = "/v1/zuz/federation/pull";
constexpr std::string_view pushPath = "/v1/zuz/federation/push";
constexpr std::string_view sendAgain = "Nothing was stored: send the same envelope again.";
// The hex lengths are twice the byte lengths below: a 64-byte Ed25519 signature takes 128
// characters and a 32-byte public key takes 64.
constexpr std::size_t signatureHexLength = 128;
constexpr std::size_t publicKeyHexLength = 64;
constexpr std::size_t signatureBytes = 64;
constexpr std::size_t publicKeyBytes = 32;
constexpr std::size_t nodeIDHexLength = 32;

HTTPResponse pushError(int status, std::string_view message)
{
    return answer::error(status, message);
}

// Drops the fraction, so 301.9 becomes "301". Only the upper end is tested, so callers pass how
// far a time is off, or the limit itself, and not a signed difference.
std::string wholeSecondsText(double seconds)
{
    double truncated = std::trunc(seconds);
    // The largest int64 rounds up to 2^63 as a double, so the test must be strictly less for the
    // cast to stay in range. Larger values, such as the age of an iat of -1e300, are printed by
    // fmt instead.
    if (truncated < static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::to_string(static_cast<std::int64_t>(truncated));
    return fmt::format("{:.0f}", truncated);
}

HTTPResponse digest(const MemoryFederationRouteServices& services)
{
    // Both stores are needed, as the total comes from the index and the categories from the feed.
    if (!services.index || !services.feed)
        return answer::unavailable();
    return answer::json({ { "total_count", services.index->count() }, { "categories", services.feed->categoryCounts() },
        { "timestamp", time::iso8601(time::Clock::now()) } });
}

HTTPResponse pull(const HTTPRequest& request, const MemoryFederationRouteServices& services)
{
    auto body = answer::bodyObject(request);
    if (!body)
        return answer::badRequest("Missing request body");
    if (!services.index)
        return answer::unavailable();
    // An unreadable "since" would pull every memory instead of the newer ones.
    std::optional<time::TimePoint> since;
    // An explicit null counts as absent and pulls without a lower bound. A value of another type,
    // or text that does not parse, is refused.
    if (auto given = body->find("since"); given != body->end() && !given->is_null()) {
        if (given->is_string())
            if (auto parsed = time::parseIso8601(given->get<std::string>()))
                since = *parsed;
        if (!since)
            return answer::badRequest("Invalid 'since' (ISO-8601 time)");
    }
    // A limit of 0 or less becomes 1, and one above maxPullLimit is cut to it.
    auto limit = std::clamp(json::integerIfPresent(*body, "limit").value_or(defaultPullLimit), std::int64_t { 1 }, maxPullLimit);

    services.index->ensureLoaded();
    // The role is fixed to sharedExport even though the route asks for owner, so the caller's
    // level does not widen what is handed out.
    auto shareable = answer::visibleEntries(services.index->allEntries(), memory::AgentRole::sharedExport);
    // An entry whose time equals since is kept, so entries sharing that time are not missed at the
    // cost of some being sent twice.
    std::erase_if(shareable, [&](const memory::IndexEntry& entry) { return since && entry.timestamp < *since; });
    // Oldest first, so the cut below leaves out the newest entries, which a later pull with a
    // newer since can fetch. The stable sort keeps index order among equal times.
    std::stable_sort(shareable.begin(), shareable.end(), [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    // Worked out before the resize, after which the size could no longer exceed the limit.
    bool hasMore = static_cast<std::int64_t>(shareable.size()) > limit;
    if (hasMore)
        shareable.resize(static_cast<std::size_t>(limit));

    std::vector<std::int64_t> ids;
    for (const auto& entry : shareable)
        ids.push_back(entry.id);
    auto embeddings = services.index->embeddingsForIDs(ids);
    auto memories = json::Value::array();
    for (const auto& entry : shareable) {
        json::Value memory { { "category", entry.category }, { "entities", entry.entities }, { "importance", entry.importance },
            { "text", entry.text }, { "timestamp", time::iso8601(entry.timestamp) } };
        // An entry with no vector found is still sent, just without the embedding field.
        if (auto found = embeddings.find(entry.id); found != embeddings.end())
            memory["embedding"] = found->second;
        memories.push_back(std::move(memory));
    }
    auto count = memories.size();
    return answer::json({ { "count", count }, { "has_more", hasMore }, { "memories", std::move(memories) } });
}

// Filters instead of refusing: an element that is not a string or is longer than maxEntityBytes is
// left out whole, not shortened. A payload without an entities array gives an empty list.
std::vector<std::string> keptEntities(const json::Value& payload)
{
    std::vector<std::string> entities;
    auto* list = json::find(payload, "entities");
    if (!list || !list->is_array())
        return entities;
    // Counts elements looked at, kept or not, so a long list of unusable ones also ends at
    // maxEntitiesLooked.
    std::size_t looked = 0;
    for (const auto& element : *list) {
        if (looked++ == maxEntitiesLooked)
            break;
        if (element.is_string() && element.get_ref<const std::string&>().size() <= maxEntityBytes)
            entities.push_back(element.get<std::string>());
    }
    return entities;
}

// Accepts 1 to 64 characters: one at each end plus up to 62 between, or a single one alone. "a"
// and "node-1" pass; "-node", "node." and the empty string do not. The regex is compiled once.
bool isOriginNode(const std::string& name)
{
    static const std::regex pattern("^[A-Za-z0-9](?:[A-Za-z0-9.\\-]{0,62}[A-Za-z0-9])?$");
    return std::regex_match(name, pattern);
}

// payload stays the exact text received, because the signature covers those bytes and writing
// parsed JSON out again could change them. Key and signature are kept in both forms: raw bytes for
// verification and the node id, hex for the replay record and the source label.
struct Envelope {
    std::string payload;
    std::string signatureHex;
    std::string publicKeyHex;
    std::string signature;
    std::string publicKey;
};

// Steps up to the signature: each failure answers at once.
std::variant<Envelope, HTTPResponse> readEnvelope(const json::Value& body)
{
    // An absent version also compares unequal to 1, so it is refused here as well.
    if (json::integerIfPresent(body, "envelope_version") != 1)
        return answer::badRequest("envelope_version must be 1; un-enveloped federation push is no longer accepted");
    Envelope envelope;
    auto payload = json::stringIfPresent(body, "payload");
    if (!payload || payload->empty())
        return answer::badRequest("envelope.payload missing");
    envelope.payload = *payload;
    auto signatureHex = json::stringIfPresent(body, "signature_hex");
    if (!signatureHex || signatureHex->size() != signatureHexLength)
        return answer::badRequest("envelope.signature_hex must be 128 hex chars");
    envelope.signatureHex = *signatureHex;
    auto publicKeyHex = json::stringIfPresent(body, "pub_hex");
    if (!publicKeyHex || publicKeyHex->size() != publicKeyHexLength)
        return answer::badRequest("envelope.pub_hex must be 64 hex chars");
    envelope.publicKeyHex = *publicKeyHex;
    // The length test above does not prove that the characters are hex, so decoding can still
    // fail.
    auto signature = base::hexDecode(envelope.signatureHex);
    if (!signature || signature->size() != signatureBytes)
        return answer::badRequest("envelope.signature_hex is not valid hex");
    envelope.signature = *signature;
    auto publicKey = base::hexDecode(envelope.publicKeyHex);
    if (!publicKey || publicKey->size() != publicKeyBytes)
        return answer::badRequest("envelope.pub_hex is not valid hex");
    envelope.publicKey = *publicKey;
    return envelope;
}

// Both times are seconds since 1970. The tests are strict, so an iat exactly maxForwardSkew ahead
// or maxBackwardSkew behind still passes. The caller has already ruled out NaN, for which both
// tests would be false and let it through.
std::optional<HTTPResponse> freshnessRejection(double iat, double now)
{
    if (iat - now > FederationTrustStore::maxForwardSkew)
        return pushError(401, "federation push rejected: iat is " + wholeSecondsText(iat - now) + "s in the future (max "
                + wholeSecondsText(FederationTrustStore::maxForwardSkew) + "s)");
    if (now - iat > FederationTrustStore::maxBackwardSkew)
        return pushError(401, "federation push rejected: iat is " + wholeSecondsText(now - iat) + "s in the past (max "
                + wholeSecondsText(FederationTrustStore::maxBackwardSkew) + "s)");
    return std::nullopt;
}

HTTPResponse storePayload(const json::Value& payload, const Envelope& envelope, const MemoryFederationRouteServices& services)
{
    auto text = json::stringIfPresent(payload, "text");
    auto category = json::stringIfPresent(payload, "category");
    if (!text || !category || category->empty())
        return answer::badRequest("payload.text and payload.category required");
    // Trimming serves this test alone: the size limit below counts the untrimmed bytes, and the
    // untrimmed text is what gets stored.
    if (text::trimmedWhitespace(*text).empty())
        return answer::badRequest("payload.text is empty after trimming whitespace");
    if (text->size() > maxTextBytes)
        return answer::badRequest(text::overLimitMessage("payload.text", maxTextBytes, text->size()));
    auto importance = json::numberIfPresent(payload, "importance").value_or(defaultImportance);
    auto entities = keptEntities(payload);
    auto origin = json::stringIfPresent(payload, "origin_node").value_or("");
    // An absent origin_node became an empty string above, which the pattern refuses, so the field
    // is in effect required.
    if (!isOriginNode(origin))
        return answer::badRequest("payload.origin_node must match alphanumeric-bounded [A-Za-z0-9][A-Za-z0-9.\\-]{0,62}[A-Za-z0-9]");
    if (!services.index)
        return answer::unavailable();
    // Labels the memory with the start of the signing key and the origin the sender named, as in
    // "federation:", the key prefix, then ":node-1". The origin pattern allows no colon, so the
    // parts stay separable.
    auto source = "federation:" + envelope.publicKeyHex.substr(0, sourceKeyPrefixLength) + ":" + origin;
    // The memory is dated by its arrival here; iat serves only the freshness test and the replay
    // record.
    auto id = services.index->addWithEntitiesReporting(*text, *category, source, importance, entities, time::Clock::now());
    // id stays null when the add returns an error that addFailure does not turn into a reply. The
    // push is then still answered as accepted.
    json::Value answered { { "status", "accepted" }, { "id", nullptr } };
    if (id)
        answered["id"] = *id;
    else if (auto failure = answer::addFailure(id.error(), sendAgain)) {
        // The envelope was marked as seen; a resend of it must not be
        // refused as a replay of what was never stored.
        services.trust->unmark(envelope.publicKeyHex, envelope.signatureHex);
        return *failure;
    }
    return answer::json(answered);
}

// The sender of a push is checked before anything is said of the memory
// files: a caller that is not a paired peer learns nothing of their state.
std::variant<Envelope, HTTPResponse> verifiedSender(const HTTPRequest& request, const MemoryFederationRouteServices& services)
{
    auto body = answer::bodyObject(request);
    if (!body)
        return answer::badRequest("Missing request body");
    auto read = readEnvelope(*body);
    if (std::holds_alternative<HTTPResponse>(read))
        return read;
    const auto& envelope = std::get<Envelope>(read);
    // Verified over the payload text as received, and before the trust store is asked, so only a
    // sender holding the private key learns whether that key is paired.
    if (!base::ed25519::verify(envelope.publicKey, envelope.signature, envelope.payload))
        return pushError(401, "federation push signature did not verify");
    // push uses services.trust without a test of its own and relies on this refusal of a null one.
    if (!services.trust || !services.trust->isConfigured())
        return pushError(403, "federation push refused: no trust store wired (mesh off)");
    // Paired devices are known by their mesh node id, which the key determines.
    if (!services.trust->isTrusted(meshNodeIDForPublicKey(envelope.publicKey)))
        return pushError(403, "federation push pub_hex is not on the paired-peer allowlist");
    return read;
}

HTTPResponse push(const Envelope& envelope, const MemoryFederationRouteServices& services)
{
    auto payload = answer::bodyObject(envelope.payload);
    if (!payload)
        return answer::badRequest("envelope.payload is not valid JSON");
    auto iat = json::numberIfPresent(*payload, "iat");
    if (!iat || !std::isfinite(*iat))
        return answer::badRequest("payload.iat (issued-at, seconds since 1970, finite) required for freshness");
    // Runs before sawAndMark, so a stale envelope is turned away without being entered in the
    // replay record.
    if (auto stale = freshnessRejection(*iat, services.trust->now()))
        return *stale;
    // Marks the envelope before anything is stored, so a second arrival gets 409 while the first
    // may still be writing.
    if (services.trust->sawAndMark(envelope.publicKeyHex, envelope.signatureHex, *iat))
        return pushError(409, "federation push rejected: duplicate envelope (replay cache hit)");
    return storePayload(*payload, envelope, services);
}

} // namespace

// Expects the raw key bytes, not their hex text, which would hash to a different id. The
// 64-character digest is cut to its first 32 characters, that is 16 bytes.
std::string meshNodeIDForPublicKey(std::string_view rawPublicKey)
{
    return base::sha256Hex(rawPublicKey).substr(0, nodeIDHexLength);
}

// The order is fixed: respond indexes this list with 0 for digest, 1 for pull and 2 for push.
std::vector<RouteSignature> routeSignatures()
{
    return { { "GET", std::string(digestPath) }, { "POST", std::string(pullPath) }, { "POST", std::string(pushPath) } };
}

HTTPResponse respond(const HTTPRequest& request, AccessLevel level, const MemoryFederationRouteServices& services)
{
    // A memory file the route reached that cannot serve is answered as such,
    // never as an empty digest or pull.
    static std::array<memory::ReachedBefore, 3> reachedBefore;
    static const auto signatures = routeSignatures();
    // Runs the steps the routes share, with the sender tested before the files. The parameter
    // answer does not hide the namespace alias in answer::below, because a name before :: is
    // looked up only among namespaces, types and templates.
    const auto answered = [&](AccessLevel needed, std::size_t row, auto&& answer, auto&& sender) -> HTTPResponse {
        auto& before = reachedBefore[row];
        if (answer::below(level, needed))
            return answer::refusal();
        if (auto refused = sender())
            return *refused;
        if (auto unserved = answer::unservedBefore(services.files, signatures[row], before))
            return *unserved;
        memory::ReachedFiles reached;
        auto response = answer();
        if (auto unserved = answer::unservedAfter(services.files, signatures[row], before, reached))
            return *unserved;
        return response;
    };
    // For digest and pull, which rest on the access level alone.
    const auto anySender = [] { return std::optional<HTTPResponse>(); };
    if (request.method == "GET" && request.path == digestPath)
        return answered(AccessLevel::meshNode, 0, [&] { return digest(services); }, anySender);
    if (request.method == "POST" && request.path == pullPath)
        return answered(AccessLevel::owner, 1, [&] { return pull(request, services); }, anySender);
    if (request.method != "POST" || request.path != pushPath)
        return answer::noRoute();
    // Holds an empty response only until the sender check fills it. answered calls that check
    // before push, so std::get finds an Envelope; in the reverse order it would throw
    // bad_variant_access.
    std::variant<Envelope, HTTPResponse> sender = HTTPResponse {};
    return answered(AccessLevel::owner, 2, [&] { return push(std::get<Envelope>(sender), services); }, [&]() -> std::optional<HTTPResponse> {
        sender = verifiedSender(request, services);
        if (auto* refused = std::get_if<HTTPResponse>(&sender))
            return *refused;
        return std::nullopt;
    });
}

} // namespace kiv::brain::memoryfederationroutes
