#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivFlux/ComfyClient.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::videogen {

struct RunwayTaskResult {
    // The first output of the finished task, as the service gave it.
    std::string videoURL;
    std::string taskID;
};

// The texts the video client's failures show.
namespace runwayerror {
std::string api(int status, std::string_view body);
std::string parse(std::string_view message);
std::string generationFailed(std::string_view message);
std::string timeout(int seconds);
inline constexpr std::string_view badURL = "Invalid Runway API URL.";
inline constexpr std::string_view missingKey = "No Runway API key configured. Add it in Models \u2192 Cloud API Keys.";
}

// The keyed cloud text-to-video service: create a task, poll it until it has
// a result, download the file. It keeps no state between calls and logs
// nothing; the key comes with each call and goes only into the service's
// Authorization header.
class RunwayEngine {
public:
    static constexpr std::string_view defaultModel = "gen4_5";
    static constexpr std::int64_t defaultDuration = 10;
    static constexpr std::string_view defaultRatio = "1280:720";
    static constexpr std::chrono::seconds pollTimeout { 300 };
    static constexpr std::chrono::seconds pollInterval { 5 };
    // A finished video larger than this is not downloaded.
    static constexpr std::int64_t maxVideoBytes = 2'147'483'648;

    struct Settings {
        // The service's versioned root, from the settings.
        std::string baseURL { "https://api.dev.runwayml.com/v1" };
        // Certificates to trust instead of the system's.
        std::string caFile {};
        // Screens the service-given video address; kiv::ssrf::fetchScreen() when unset.
        net::TargetScreen downloadScreen {};
        // The poll's time; the machine's steady clock when absent.
        const Clock* clock { nullptr };
        // The waits between status requests; flux::sleepUnlessStopped when unset.
        flux::Sleeper sleeper {};
        // Where the key came from ("the RUNWAY_API_KEY variable of Kiv's
        // environment", the Models app's keys), named when the service
        // refuses it; kDefaultKeyPlace when unset.
        std::function<std::string()> keyPlace {};
    };
    static constexpr std::string_view kDefaultKeyPlace = "Models \u2192 Cloud API Keys or the RUNWAY_API_KEY variable";

    explicit RunwayEngine(Settings settings);

    // The new task's id.
    Expected<std::string> submit(std::string_view prompt, std::string_view model, std::int64_t duration, std::string_view ratio,
        const std::string& apiKey) const;
    Expected<RunwayTaskResult> poll(const std::string& taskID, const std::string& apiKey, std::stop_token stop = {}) const;
    // Streams an https video (2xx only) into a temporary file beside
    // `destination` and renames it into place without replacing a file: a
    // taken name gets "-2", "-3"… Answers the path of the saved file.
    Expected<std::string> download(const std::string& url, const std::string& destination) const;

private:
    const std::string m_baseURL;
    const Clock* const m_clock;
    const flux::Sleeper m_sleeper;
    const net::FetchSession m_session;
    const net::TargetScreen m_downloadScreen;
    const std::function<std::string()> m_keyPlace;
};

} // namespace kiv::videogen
