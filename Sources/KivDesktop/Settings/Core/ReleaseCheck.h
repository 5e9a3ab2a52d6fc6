#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::settings {

// Where the program's releases are published: the code host's REST API host
// (a host name, optionally with ":<port>") and the repository's owner and
// name. Each is a stored setting, so a fork or a mirror can point the check
// at its own repository.
struct ReleaseSource {
    static constexpr std::string_view kAPIHostKey = "ai.qavo.kiv.general.releaseAPIHost";
    static constexpr std::string_view kOwnerKey = "ai.qavo.kiv.general.releaseOwner";
    static constexpr std::string_view kRepositoryKey = "ai.qavo.kiv.general.releaseRepository";
    static constexpr std::string_view kDefaultAPIHost = "api.github.com";
    static constexpr std::string_view kDefaultOwner = "qavo-ai";
    static constexpr std::string_view kDefaultRepository = "kiv";
    // The code host's website, where the release page is.
    static constexpr std::string_view kWebsiteHost = "github.com";

    std::string apiHost { kDefaultAPIHost };
    std::string owner { kDefaultOwner };
    std::string repository { kDefaultRepository };

    static ReleaseSource stored(const defaults::UserDefaults& settings);

    // https://<API host>/repos/<owner>/<repository>/releases/latest, or
    // nothing when a part is not a plain name (a slash, a user part, a
    // query) and so would send the request elsewhere.
    std::optional<std::string> latestReleaseURL() const;
    // https://github.com/<owner>/<repository>/releases/latest, under the same rule.
    std::optional<std::string> releasePageURL() const;
};

// A release tag or an installed version as dot-separated numbers: one
// leading "v" or "V" is dropped; anything else that is not digits and dots
// (an empty part, a letter, a sign) makes it no version.
std::optional<std::vector<std::uint64_t>> parseVersion(std::string_view text);
// The tag without its one leading "v" or "V".
std::string_view strippedTag(std::string_view tag);

// What one release check found.
struct ReleaseCheckOutcome {
    enum class Kind {
        available,
        upToDate,
        failed,
    };
    Kind kind { Kind::failed };
    // The stripped tag of a newer release.
    std::string tag;

    // "<tag> available", "You're up to date." or "Could not check for updates.".
    std::string message() const;
};

// Judges the latest-release reply against the installed version. A reply
// that failed, is no object or carries no string "tag_name", or a tag that is
// no version, is a failed check; an installed version that is no version (a
// developer build, "dev") is never offered an update.
ReleaseCheckOutcome judgeRelease(const net::FetchResult<nlohmann::json>& reply, std::string_view installedVersion);

// Checks the code host for a release newer than the installed version, one
// check at a time. The request runs on a thread of its own; its overall
// deadline also goes through the timing seam, and the outcome reaches the
// caller on the main thread. Start and drop on the main thread.
class ReleaseCheck {
public:
    static constexpr std::int64_t kMaxBytes = 1'048'576;
    static constexpr double kIdleTimeoutSeconds = 10;
    static constexpr std::chrono::seconds kAbsoluteTimeout { 20 };

    struct Dependencies {
        Scheduler& scheduler;
        MainQueue& mainQueue;
        // The certificates to trust instead of the system's, when set.
        std::string caFile;
        std::string installedVersion;
    };

    explicit ReleaseCheck(Dependencies dependencies);
    ~ReleaseCheck();
    ReleaseCheck(const ReleaseCheck&) = delete;
    ReleaseCheck& operator=(const ReleaseCheck&) = delete;

    // Starts a check of `source`; `done` runs on the main thread with what it
    // found. Answers false, and does nothing, while a check runs.
    bool start(const ReleaseSource& source, std::function<void(ReleaseCheckOutcome)> done);
    bool isChecking() const { return m_checking; }

private:
    void finish(ReleaseCheckOutcome outcome);

    Dependencies m_deps;
    net::FetchSession m_session;
    std::shared_ptr<ReleaseCheck*> m_self;
    std::shared_ptr<http::CancellationToken> m_cancel;
    ScheduledCall m_deadline;
    std::function<void(ReleaseCheckOutcome)> m_done;
    bool m_checking { false };
    std::jthread m_fetch;
};

} // namespace kiv::settings
