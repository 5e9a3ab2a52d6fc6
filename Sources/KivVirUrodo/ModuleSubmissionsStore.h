#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiv::virurodo {

struct Submission {
    enum class Status { pending, approved, rejected, withdrawn };

    std::string id {};
    std::string displayName {};
    std::chrono::system_clock::time_point submittedAt {};
    Status status { Status::pending };
    std::optional<std::string> note {};
    std::optional<std::string> icon {};
    std::optional<std::string> moduleDescription {};

    friend bool operator==(const Submission&, const Submission&) = default;
};

// "pending", "approved", "rejected", "withdrawn".
std::string_view rawValue(Submission::Status status);

// The modules this creator submitted for the public store and where each
// stands: one record per module id, in "submitted-modules.json" in the "Kiv"
// folder. Nothing here talks to a network. Ids compare as canonically
// equivalent text, untrimmed. Main thread only.
class ModuleSubmissionsStore {
public:
    static constexpr std::string_view kFileName = "submitted-modules.json";
    static constexpr std::string_view kDefaultNote = "Mesh review not online yet.";

    struct Submitted {
        Submission submission;
        // Whether the queue's file was written; when it was not, the queue
        // is as it was before the call and `failure` says why.
        bool saved { false };
        std::string failure {};
    };

    ModuleSubmissionsStore(std::string file, MainQueue& mainQueue, WallClock clock = {});

    const std::vector<Submission>& submissions() const { return m_submissions; }
    // Adds the submission, or renews the one with the same (trimmed) id in
    // its place, whatever its status was: pending again, dated now. A
    // submission whose file write fails is not kept, so nothing counts as
    // submitted that a relaunch would lose.
    Submitted submit(std::string_view id, std::string displayName, std::optional<std::string> icon, std::optional<std::string> moduleDescription,
        std::optional<std::string> note = std::nullopt);
    // An unknown id changes nothing and writes nothing; a note given to
    // approve or reject replaces the stored one.
    void approve(const std::string& id, std::optional<std::string> note = std::nullopt);
    void reject(const std::string& id, std::optional<std::string> note = std::nullopt);
    void withdraw(const std::string& id);
    // Whether a submission with the id stands that is not withdrawn.
    bool isSubmitted(const std::string& id) const;
    // The queue as the file holds it.
    void reload();

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    Submission* find(const std::string& id);
    void setStatus(const std::string& id, Submission::Status status, std::optional<std::string> note);
    bool save();
    Expected<void> write();

    StoreFile m_file;
    WallClock m_clock;
    std::vector<Submission> m_submissions;
    ChangeObservers m_observers;
};

} // namespace kiv::virurodo
