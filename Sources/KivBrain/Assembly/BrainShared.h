#pragma once

#include "KivBase/DataLayout.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainEnvironment.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivUserDefaults/UserDefaults.h"

#include <functional>
#include <memory>

namespace kiv::config {
class AppConfig;
class KeychainManager;
}
namespace kiv::keychain {
class Keychain;
}
namespace kiv::sqlite {
class StoreRegistry;
}
namespace kiv::usage {
class TokenTracker;
class UsageStore;
}
namespace kiv::appkit {
class ChannelRegistry;
}
namespace kiv::process {
class MemoryBudget;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::memory {
class SetupBrainEmbeddingBridge;
}
namespace kiv::immune {
class DrevnTriageLoop;
class ImmuneBus;
class ImmuneChannelBridge;
}

namespace kiv::brain {

class ActivityFeed;
class BrainLog;

// The few pieces every assembly builds from: where files go, the log, the
// notices, the settings and secrets, the usage ledger and the failure bus. A brain makes
// its own; a program that hosts a brain may make them once and compose the
// brain's assemblies, and its own, over them.
struct BrainShared {
    base::DataLayout layout;
    BrainEnvironment environment;
    ModelEndpoints endpoints;

    std::unique_ptr<ActivityFeed> ownedActivityFeed;
    std::unique_ptr<BrainLog> ownedLog;
    ActivityFeed* activityFeed { nullptr };
    BrainLog* log { nullptr };
    // While this brain lives, the libraries' leveled lines land in `log`.
    // Declared after it and before every store: it ends after them, so their
    // closing lines still reach the log, and before the log goes.
    std::unique_ptr<base::KIVLog::SinkScope> librarySink;

    // Where this brain's notices go and its observers listen: the host
    // program's centre, else one of the brain's own, so two brains in one
    // process never hear each other's notices.
    std::unique_ptr<notify::NotificationCenter> ownedNotifications;
    notify::NotificationCenter* notifications { nullptr };

    defaults::UserDefaults settings;
    std::unique_ptr<keychain::Keychain> keychain;
    std::unique_ptr<config::KeychainManager> apiKeys;
    std::unique_ptr<config::AppConfig> appConfig;
    // Every store file outside the memory, each telling the state its open
    // read, for the health reports and the roads that read it.
    std::shared_ptr<sqlite::StoreRegistry> stores;
    std::shared_ptr<usage::UsageStore> usage;
    // The tokens of every paid call, by agent, for the usage dashboard.
    std::shared_ptr<usage::TokenTracker> tokens;
    // How the desktop lends the memory its setup model's embeddings; one for
    // every brain the program runs, so a restarted brain keeps the wiring.
    std::unique_ptr<memory::SetupBrainEmbeddingBridge> setupEmbeddingBridge;
    // What every ffmpeg run the brain starts (the ffmpeg route's, the video
    // tools') may hold in RAM together: half of the machine's memory.
    std::shared_ptr<process::MemoryBudget> ffmpegMemory;

    // Failure events of every part of the brain, and the in-process channels
    // the desktop listens on; made before anything that reports to them.
    std::unique_ptr<immune::ImmuneBus> immuneBus;
    std::unique_ptr<appkit::ChannelRegistry> channels;
    std::unique_ptr<immune::ImmuneChannelBridge> immuneChannelBridge;
    std::unique_ptr<immune::DrevnTriageLoop> triage;

    static std::unique_ptr<BrainShared> open(const BrainOptions& options);

    explicit BrainShared(base::DataLayout dataLayout);
    ~BrainShared();
    BrainShared(BrainShared&) = delete;
    BrainShared& operator=(BrainShared&) = delete;

    // Hands a component's health report to the immune bus.
    ImmunePublisher immunePublisher() const;
    // The user's local-only switch, read afresh on every call.
    std::function<bool()> localOnlyMode() const;

    // The failure bus's listeners: the desktop's channel and the price
    // table's misses. The repair dispatcher comes with the coding-task queue.
    void start();
};

} // namespace kiv::brain
