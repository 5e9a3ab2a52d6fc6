/*
 * Builds the health route's JSON answer from callbacks that report on other services.
 * healthRouteResponse asks the sources, gathers what they say in a FeatureInputs and has
 * featureFlags turn it into an ordered list. With no store, backup or model server notice to show,
 * healthResponse reuses the thread's last bytes if nothing changed; otherwise the body is encoded
 * afresh. The sources are asked on every request, so the cache saves the encoding and not the
 * callbacks.
 */
#include "KivBrain/Routes/HealthRoutes.h"

#include "KivBase/Hash.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/KIVVersion.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"

#include <algorithm>
#include "KivBase/NlohmannJson.h"

namespace kiv::brain {

namespace {

// The fallback body below spells out the same version, so the two have to change together.
constexpr std::string_view fallbackVersion = "0.0.1";
constexpr std::string_view fallbackHealthBody
    = R"({"status":"online","brain":"kiv","version":"0.0.1","features":[],"availableLocalModels":[],"walkie_talkie_visible":false})";

// Features every build of the brain offers, in their place after "chatStream"
// and after the coding-agent pair.
constexpr std::string_view alwaysAfterLive[] = { "recalling", "relational", "projects", "selfbook", "ccPeer", "modulePublish", "tts" };

// The caller must be named and on the allow list, compared exactly, and something must be there to
// do the work. For "cc", one healthy worker is enough without a foreman; with no workers, a
// foreman counts only if the agent binary resolves too.
bool callerMayUseClaudeCode(const FeatureInputs& inputs)
{
    if (!inputs.callerAgentID)
        return false;
    const auto& allowed = claudeCodeCallerAllowList();
    if (std::find(allowed.begin(), allowed.end(), *inputs.callerAgentID) == allowed.end())
        return false;
    return (inputs.foremanInstalled && inputs.codingAgentBinaryResolves) || inputs.harnessHealthyWorkers > 0;
}

// Calling an empty std::function throws, so an unset source is tested for and read as the
// fallback.
template <typename T>
T callOr(const std::function<T()>& source, T fallback)
{
    return source ? source() : fallback;
}

// The version never changes while the program runs.
const std::string& bundleVersion()
{
    static const std::string version = currentBundleVersion();
    return version;
}

} // namespace

const std::vector<std::string>& claudeCodeCallerAllowList()
{
    static const std::vector<std::string> allowList { "cc" };
    return allowList;
}

// The order of the appends is the order clients receive, and the cached answer is compared with it
// as well. Default inputs give "sync", "chatStream" and then the seven fixed flags.
std::vector<std::string> featureFlags(const FeatureInputs& inputs)
{
    std::vector<std::string> flags;
    flags.reserve(std::size(alwaysAfterLive) + 8);
    if (callerMayUseClaudeCode(inputs))
        flags.emplace_back("claudeCode");
    if (inputs.vantiroAvailable)
        flags.emplace_back("vantiro");
    if (inputs.musicEngineInstalled && inputs.musicAPIKeyAvailable)
        flags.emplace_back("music");
    // An empty path counts as no ffmpeg, just like an absent one.
    if (inputs.ffmpegBinary && !inputs.ffmpegBinary->empty())
        flags.emplace_back("videoFFmpeg");
    flags.emplace_back("sync");
    flags.emplace_back("chatStream");
    if (inputs.harnessHealthyWorkers > 0) {
        flags.emplace_back("harness");
        flags.emplace_back("mainline");
    }
    if (inputs.ccLiveAvailable)
        flags.emplace_back("ccLive");
    for (auto flag : alwaysAfterLive)
        flags.emplace_back(flag);
    return flags;
}

std::string currentBundleVersion()
{
    // Line breaks are dropped one at a time with a trim after each, so mixed endings go too: "1.2
    // \r\n" loses "\n", then "\r" and the space, leaving "1.2". Text of nothing but white space
    // ends up empty and gives the fallback.
    auto version = text::trimmedHorizontalSpace(config::KIVVersion::current);
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
        version = text::trimmedHorizontalSpace(version.substr(0, version.size() - 1));
    while (!version.empty() && (version.front() == '\n' || version.front() == '\r'))
        version = text::trimmedHorizontalSpace(version.substr(1));
    if (version.empty())
        return std::string(fallbackVersion);
    return std::string(version);
}

namespace {

// The last three arguments default to empty, and an empty one leaves its key out of the body.
// healthResponse relies on that: its cache does not compare notices, so it must not encode any.
ResponseBytes encodedHealthResponse(const std::vector<std::string>& features, const std::vector<LocalModelInfo>& availableLocalModels,
    bool walkieTalkieVisible, std::string_view latestZuZCursor, const json::Value& memoryFiles = json::Value::array(),
    const json::Value& backups = json::Value::array(), const json::Value& localModelServer = json::Value::object())
{
    // Made an array explicitly, so that having no models is sent as [] and not as null.
    auto models = nlohmann::json::array();
    for (const auto& model : availableLocalModels)
        models.push_back({ { "id", model.id }, { "name", model.name }, { "tier", model.tier } });
    // nlohmann reads this list as an object only because each element is a pair that starts with a
    // string; one element of another shape would turn the whole body into an array.
    nlohmann::json body {
        { "status", "online" },
        { "brain", "kiv" },
        { "version", bundleVersion() },
        { "features", features },
        { "availableLocalModels", std::move(models) },
        { "walkie_talkie_visible", walkieTalkieVisible },
    };
    if (!latestZuZCursor.empty())
        body["latest_zuz_cursor"] = std::string(latestZuZCursor);
    if (!memoryFiles.empty())
        body["stores"] = memoryFiles;
    if (!backups.empty())
        body["backups"] = backups;
    if (!localModelServer.empty())
        body["localModelServer"] = localModelServer;
    auto serialized = jsonSerialize(body);
    if (!serialized)
        return jsonResponse(fallbackHealthBody);
    return jsonResponse(*serialized);
}

// The last answer a thread gave and what it was made from. Health is asked
// far more often than its inputs change (a poller, a load balancer), and
// each network thread keeps its own, so no lock is taken.
struct LastHealthAnswer {
    // healthResponse fills this struct by position, so the order of the fields must match the
    // initializer there.
    std::vector<std::string> features;
    std::vector<LocalModelInfo> models;
    bool walkieTalkieVisible { false };
    std::string cursor;
    ResponseBytes bytes;

    // The check for empty bytes marks an entry not yet filled. Without it, a first request with no
    // features, no models and no cursor would match the default fields and get an empty answer.
    bool answers(const std::vector<std::string>& wantedFeatures, const std::vector<LocalModelInfo>& wantedModels, bool walkieTalkie,
        std::string_view wantedCursor) const
    {
        return !bytes.empty() && walkieTalkieVisible == walkieTalkie && cursor == wantedCursor && features == wantedFeatures
            && models == wantedModels;
    }
};

} // namespace

// Each thread keeps one entry, so requests that alternate between two feature lists, such as with
// and without an allowed caller id, encode every time. The version is not compared because it is
// fixed for the whole run.
ResponseBytes healthResponse(const std::vector<std::string>& features, const std::vector<LocalModelInfo>& availableLocalModels,
    bool walkieTalkieVisible, std::string_view latestZuZCursor)
{
    thread_local LastHealthAnswer last;
    if (!last.answers(features, availableLocalModels, walkieTalkieVisible, latestZuZCursor))
        last = { features, availableLocalModels, walkieTalkieVisible, std::string(latestZuZCursor),
            encodedHealthResponse(features, availableLocalModels, walkieTalkieVisible, latestZuZCursor) };
    return last.bytes;
}

ResponseBytes healthRouteResponse(const RouteRequest& request, const HealthRouteServices& services)
{
    // Health answers at once: a file another program holds is named held,
    // never waited for, whichever store's reading meets it.
    const sqlite::NoLockWait atOnce;
    const auto& sources = services.sources;
    auto models = callOr<std::vector<LocalModelInfo>>(sources.availableLocalModels, {});
    bool walkieTalkieVisible = services.desktopMode && services.desktopMode->isWalkieTalkieVisible();
    auto cursor = callOr<std::string>(sources.latestZuZCursor, {});

    // The caller id is decoded before it meets the allow list, so "%63c" counts as "cc".
    FeatureInputs inputs;
    if (auto caller = extractQueryParam(request.target, "callerAgentID"))
        inputs.callerAgentID = percentDecode(*caller);
    inputs.vantiroAvailable = callOr(sources.vantiroRegistered, false);
    inputs.harnessHealthyWorkers = callOr(sources.healthyCodingAgentInstances, 0);
    inputs.musicEngineInstalled = sources.musicEngineInstalled;
    // Only asked when it can decide the flag.
    inputs.musicAPIKeyAvailable = inputs.musicEngineInstalled && callOr(sources.musicAPIKeyPresent, false);
    // Whether the slot is set decides, not what it returns: a set source that finds no binary is
    // final, and the resolver is not asked.
    if (sources.ffmpegBinary)
        inputs.ffmpegBinary = sources.ffmpegBinary();
    else if (services.ffmpegBinaryResolver)
        inputs.ffmpegBinary = services.ffmpegBinaryResolver();
    inputs.ccLiveAvailable = callOr(sources.ccLiveAvailable, false);
    inputs.foremanInstalled = services.foremanInstalled;
    // Only looked up when it can decide the coding-agent feature.
    if (inputs.foremanInstalled && inputs.callerAgentID)
        inputs.codingAgentBinaryResolves = callOr(sources.codingAgentBinaryResolves, false);
    // Rare, and changing while a held file opens: not kept with the cached answer.
    auto files = callOr<json::Value>(sources.memoryFiles, json::Value::array());
    auto backups = callOr<json::Value>(sources.backups, json::Value::array());
    auto modelServer = callOr<json::Value>(sources.localModelServer, json::Value::object());
    // One notice is enough to go round the cache. The thread's entry is left as it was and can
    // serve again once the notices are gone.
    if (!files.empty() || !backups.empty() || !modelServer.empty())
        return encodedHealthResponse(featureFlags(inputs), models, walkieTalkieVisible, cursor, files, backups, modelServer);
    return healthResponse(featureFlags(inputs), models, walkieTalkieVisible, cursor);
}

} // namespace kiv::brain
