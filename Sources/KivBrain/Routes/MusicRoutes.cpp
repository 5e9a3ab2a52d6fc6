/*
 * Turns a song request body into one call of the song engine and its result into JSON. Control
 * runs through a chain of early returns: engine and key, decoding, prompt, generation,
 * serializing, each with its own status code. Nothing is kept between calls; the services passed
 * in hold all shared state.
 */
#include "KivBrain/Routes/MusicRoutes.h"

#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivImmune/ImmuneBus.h"
#include "KivImmune/ImmuneSite.h"
#include "KivMusicGen/MusicGenEngine.h"
#include "KivText/Text.h"

#include <cmath>

namespace kiv::brain {

namespace {

struct MusicGenerateRequest {
    std::string prompt;
    bool instrumental { false };
    std::optional<std::string> title;
};

// KIV_TRY returns the first error to the caller, so a request comes back only when all fields were
// read.
Expected<MusicGenerateRequest> decodeMusicRequest(std::string_view body)
{
    auto parsed = KIV_TRY(json::parse(body));
    if (!parsed.is_object())
        return std::unexpected(Error { "Expected a JSON object." });
    MusicGenerateRequest request;
    request.prompt = KIV_TRY(json::string(parsed, "prompt"));
    request.instrumental = KIV_TRY(json::optionalBoolean(parsed, "instrumental")).value_or(false);
    request.title = KIV_TRY(json::optionalString(parsed, "title"));
    return request;
}

// The warning is logged even without a bus; the bus event adds the site and the body's size.
void reportUndecodableSong(const MusicRouteServices& services, std::string_view body, const Error& error)
{
    std::string message = "MusicGenerateRequest decode failed: " + error.message;
    base::KIVLog::warn(message, "Music");
    if (!services.immuneBus)
        return;
    services.immuneBus->publish(immune::ImmuneSource::runtime, immune::ImmuneSeverity::error, "music_request_decode_failed", message,
        { { "site", immune::immuneSite() }, { "body_bytes", std::to_string(body.size()) } });
}

// A whole number of seconds is written as one, as the platform's encoder does.
nlohmann::ordered_json songSeconds(double seconds)
{
    // The bound keeps the cast within the range where a double holds whole numbers exactly. 30.0
    // is written as 30, while 30.5 stays a double.
    if (std::isfinite(seconds) && std::floor(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return static_cast<std::int64_t>(seconds);
    return seconds;
}

} // namespace

ResponseBytes musicGenerateResponse(std::string_view body, const MusicRouteServices& services)
{
    // An unset callback counts as no key. This check precedes decoding, so a malformed body also
    // gets 503 while the engine or key is missing.
    auto key = services.apiKey ? services.apiKey() : std::nullopt;
    if (!services.engine || !key || key->empty())
        return jsonErrorResponse(503, "local_backend_unreachable");
    auto request = decodeMusicRequest(body);
    if (!request) {
        reportUndecodableSong(services, body, request.error());
        return jsonErrorResponse(400, "expected JSON {prompt, instrumental?, title?}");
    }
    // The trimmed text is also what the engine receives; a prompt of spaces alone ends here with
    // 400.
    auto prompt = text::trimmedWhitespace(request->prompt);
    if (prompt.empty())
        return jsonErrorResponse(400, "prompt must be non-empty");
    auto song = services.engine->generate(prompt, *key, request->instrumental, request->title);
    if (!song)
        return jsonErrorResponse(502, song.error().message);
    nlohmann::ordered_json answer;
    answer["title"] = song->title;
    answer["filePath"] = song->filePath;
    // An empty link is treated like an absent one: the key is omitted.
    if (song->downloadURL && !song->downloadURL->empty())
        answer["downloadURL"] = *song->downloadURL;
    if (song->durationSeconds)
        answer["durationSeconds"] = songSeconds(*song->durationSeconds);
    answer["fileSizeBytes"] = song->fileSizeBytes;
    auto written = json::slashEscapedDump(answer);
    if (!written)
        return jsonErrorResponse(500, written.error().message);
    return jsonResponse(*written);
}

} // namespace kiv::brain
