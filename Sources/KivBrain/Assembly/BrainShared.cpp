/*
 * Builds the pieces the brain's assemblies share and returns them in one heap object. open()
 * resolves the folders first, then settles the environment, the log and the notification centre,
 * and lays the keychain, settings, store registry, usage ledger and immune bus over them. The raw
 * log and notifications pointers name either the host's object or the owned one beside them, so
 * users need not know which it is. start() needs an opened object, because it links the bus to the
 * channels. The callables handed out here hold raw pointers into the object and must not run after
 * it is gone.
 */
#include "KivBrain/Assembly/BrainShared.h"

#include "KivAppKit/ChannelRegistry.h"
#include "KivBase/DataFolderIdentity.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/BrainLog.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivImmune/ImmuneBus.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivImmune/ImmuneChannelBridge.h"
#include "KivKeychain/Keychain.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivProcess/MemoryBudget.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivUsage/TokenTracker.h"
#include "KivUsage/UsageStore.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace kiv::brain {

namespace {

// The libraries' leveled lines, written into the brain's log with their
// level and subsystem.
base::LogSink libraryLogSink(BrainLog* log)
{
    return [log](base::LogLevel level, std::string_view subsystem, std::string_view message) {
        // An empty subsystem: the message names its part itself.
        std::string line = subsystem.empty() ? std::string(message) : fmt::format("[{}] {}", subsystem, message);
        switch (level) {
        case base::LogLevel::debug:
            // The callable borrows the local line by reference, so it is valid only while this
            // call runs.
            return log->emitDebug([&line] { return line; });
        case base::LogLevel::info:
            return log->emit(Severity::info, line);
        case base::LogLevel::warn:
            return log->emit(Severity::warn, line);
        case base::LogLevel::error:
            return log->emit(Severity::error, line);
        }
    };
}

base::DataLayout layoutFor(const BrainOptions& options)
{
    return base::DataLayout::resolve({ .dataDirectory = options.directory,
        .configDirectory = options.settingsDirectory,
        .continuityDirectory = options.continuityDirectory,
        .webProjectsDirectory = options.webProjectsDirectory });
}

// KIV_TEST_MACHINE_MEMORY_BYTES sizes the ffmpeg runs' budget as on a
// computer with that much memory (never more than this one has), so a test
// shows what a smaller computer gives.
std::uint64_t machineMemoryForFFmpeg()
{
    const auto machine = process::machineMemoryBytes();
    const auto stated = base::environmentValue("KIV_TEST_MACHINE_MEMORY_BYTES");
    if (!stated || stated->empty())
        return machine;
    // Text that starts with no number parses as 0 and falls back to the real size, and an
    // overflowing number becomes the largest value, which the minimum cuts down. On a 16 GiB
    // machine "8589934592" gives 8 GiB, while "abc" and "0" both give 16 GiB.
    const auto bytes = std::strtoull(stated->c_str(), nullptr, 10);
    return bytes > 0 ? std::min<std::uint64_t>(bytes, machine) : machine;
}

} // namespace

BrainEnvironment BrainEnvironment::read()
{
    BrainEnvironment environment;
    // getenv reads up to a null character, so cloudKeyName has to be null-terminated. A variable
    // that is set but empty is kept as an empty string here.
    if (const char* key = std::getenv(cloudKeyName.data()))
        environment.cloudAPIKeyVariable = std::string(key);
    environment.bindHost = BrainConfig::bindHost();
    environment.gatewayToken = BrainConfig::gatewayToken();
    environment.homeDirectory = base::homeDirectory();
    environment.modhostBinary = modxpc::ModuleHosts::binaryVariable();
    if (const char* allow = std::getenv("KIV_SHELL_ALLOW"))
        environment.shellAllow = std::string(allow);
    environment.pairingAttestationKeyFile = base::environmentValue("KIV_PAIRING_ATTESTATION_KEY_FILE");
    // An empty value counts as unset, unlike the cloud key and the shell list above.
    if (const char* folder = std::getenv("KIV_MESH_DISCOVERY_DIR"); folder && *folder)
        environment.meshDiscoveryDirectory = std::string(folder);
    environment.setupBrainBinDirectory = base::environmentValue("KIV_SETUP_BRAIN_BIN_DIR");
    environment.dailyChatBudgetUSD = chat::ChatSpendCap::budgetFrom(base::environmentValue(chat::ChatSpendCap::kBudgetVariable));
    return environment;
}

// The settings are opened from the layout member, not from the moved-from parameter, so layout
// must stay declared before settings.
BrainShared::BrainShared(base::DataLayout dataLayout)
    : layout(std::move(dataLayout))
    , settings(layout.settingsFile())
{
}

// Defined here because the header only forward-declares the owned types, and their unique_ptrs
// need the complete types to delete them.
BrainShared::~BrainShared() = default;

std::unique_ptr<BrainShared> BrainShared::open(const BrainOptions& options)
{
    auto shared = std::make_unique<BrainShared>(layoutFor(options));
    shared->setupEmbeddingBridge = std::make_unique<memory::SetupBrainEmbeddingBridge>();
    shared->ffmpegMemory = std::make_shared<process::MemoryBudget>(process::MemoryBudget::bytesForMachine(machineMemoryForFFmpeg()));
    shared->environment = options.environment ? *options.environment : BrainEnvironment::read();
    // A host given in the options wins over the environment's, even when the options supplied that
    // environment too.
    if (options.bindHost)
        shared->environment.bindHost = *options.bindHost;
    shared->endpoints = options.endpoints;

    // With a lent log both owned pointers stay null. Otherwise the feed is made first, since the
    // log is built on it, and being declared first it is also destroyed last.
    if (options.log) {
        shared->log = options.log;
    } else {
        shared->ownedActivityFeed = std::make_unique<ActivityFeed>();
        shared->ownedLog = std::make_unique<BrainLog>(*shared->ownedActivityFeed, stdout, BrainLog::verbosityFromEnvironment());
        shared->log = shared->ownedLog.get();
    }
    shared->activityFeed = &shared->log->feed();
    // Installed before the keychain and the stores are set up, so that library lines written
    // during those steps reach this log.
    shared->librarySink = std::make_unique<base::KIVLog::SinkScope>(libraryLogSink(shared->log));

    if (options.notifications) {
        shared->notifications = options.notifications;
    } else {
        shared->ownedNotifications = std::make_unique<notify::NotificationCenter>();
        shared->notifications = shared->ownedNotifications.get();
    }

    // The key manager and the app config are both built on this keychain, so it comes first and
    // must outlast them.
    shared->keychain = keychain::Keychain::forDataDirectory(shared->layout.data);
    shared->apiKeys = std::make_unique<config::KeychainManager>(*shared->keychain);
    shared->appConfig = std::make_unique<config::AppConfig>(shared->settings, *shared->keychain, *shared->notifications);
    shared->stores = std::make_shared<sqlite::StoreRegistry>();
    // The folder every store lies in, read as they are: moved or deleted
    // while Kiv runs, its files go on being read where they went, and
    // nothing is written (or made again at its place) until it is back.
    shared->stores->add(std::string(sqlite::kDataFolderName), shared->layout.data, {},
        [kept = base::DataFolderIdentity::keep(shared->layout.data)]() -> std::optional<sqlite::StoreState> {
            // Without a kept identity there is nothing to compare the folder with, so the check
            // reports no state.
            if (!kept)
                return std::nullopt;
            auto change = kept->change();
            if (!change)
                return std::nullopt;
            return sqlite::StoreState { sqlite::StoreCause::folderMoved, kept->folder(), *change, *change, true };
        });
    // The backup folder is set and the store is registered under "usage.db" before openOrWait() is
    // called with that same name. The lambdas share ownership, so the ledger lives as long as the
    // registry holds them.
    shared->usage = std::make_shared<usage::UsageStore>(shared->layout.usageDatabase());
    shared->usage->keepBackupsIn(shared->layout.data + "/backups/usage");
    shared->stores->add("usage.db", shared->layout.usageDatabase(), "backups/usage", [usage = shared->usage] { return usage->storeState(); });
    shared->stores->openOrWait("usage.db", [usage = shared->usage] { usage->initialize(); });
    shared->tokens = std::make_shared<usage::TokenTracker>(base::parentDirectory(shared->layout.usageDatabase()));

    // Events carry previews of user and model text: they are scrubbed like log lines.
    shared->immuneBus = std::make_unique<immune::ImmuneBus>([](std::string_view text) { return BrainLog::redact(text); });
    shared->channels = std::make_unique<appkit::ChannelRegistry>();
    // Built on the bus and declared after it, so the loop is destroyed while the bus still exists.
    shared->triage = std::make_unique<immune::DrevnTriageLoop>(*shared->immuneBus);
    return shared;
}

ImmunePublisher BrainShared::immunePublisher() const
{
    auto* bus = immuneBus.get();
    return [bus](ImmuneEventReport report) {
        // Source and severity cross over by number, so the two pairs of types must keep the same
        // numbering. A value inserted on one side alone would turn later ones into different
        // sources or severities.
        bus->publish(immune::ImmuneSource(static_cast<int>(report.source)), immune::ImmuneSeverity(static_cast<int>(report.severity)),
            std::move(report.kind), std::move(report.message), std::move(report.context));
    };
}

std::function<bool()> BrainShared::localOnlyMode() const
{
    auto* config = appConfig.get();
    return [config] { return config->localOnlyMode(); };
}

void BrainShared::start()
{
    // Both the registry and the bus come from open(). The bridge is declared after them and so is
    // destroyed first, before the pointer its callback holds can dangle.
    auto* registry = channels.get();
    immuneChannelBridge = std::make_unique<immune::ImmuneChannelBridge>(
        *immuneBus, [registry](std::string_view channel, const json::Value& payload) { registry->publish(std::string(channel), payload); });
    log->emitDebug([] { return std::string("[ImmuneBus] ChannelRegistry bridge: immune.event channel live"); });
}

} // namespace kiv::brain
