#pragma once

#include "KivBase/Error.h"
#include "KivPairing/PairingAdvertiser.h"
#include "KivPairing/PairingCertificate.h"
#include "KivPairing/PairingListener.h"
#include "KivPairing/PairingLog.h"
#include "KivPairing/PairingRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::pairing {

class PairingFiles;
class PairingManager;

// What the devices settings show: the live code and its QR text, the paired
// devices, the linked account and the port the service is announced on.
struct PairingHostState {
    std::string pairingCode;
    bool pairingActive { false };
    std::string qrString;
    std::vector<PairedDevice> pairedDevices;
    std::optional<UserAccount> account;
    std::optional<std::uint16_t> advertisedPort;
};

// Phone pairing for one brain: it republishes the manager's state to its
// observers, announces the pairing service while a code is live, keeps the
// owner binding, and runs the pairing side's own TLS port.
class PairingHost {
public:
    using Observer = std::function<void(const PairingHostState&)>;

    struct Options {
        std::shared_ptr<PairingManager> manager;
        PairingFiles* files { nullptr };
        std::unique_ptr<PairingAdvertiser> advertiser;
        std::optional<std::string> computerName;
        PairingLog log {};
        std::function<std::optional<std::string>()> tailscaleIP { [] { return std::optional<std::string>(); } };
        std::function<std::optional<std::string>()> tailscaleHost { [] { return std::optional<std::string>(); } };
    };

    explicit PairingHost(Options options);
    ~PairingHost();
    PairingHost(const PairingHost&) = delete;
    PairingHost& operator=(const PairingHost&) = delete;

    PairingHostState state() const;
    // The observer hears every publication after this call, on the thread that made it.
    std::uint64_t subscribe(Observer observer);
    void unsubscribe(std::uint64_t id);

    // Loads and publishes; advertises when a port is given.
    void bootstrap(std::optional<std::uint16_t> advertisePort = std::nullopt);
    void refresh();
    // A new code for `host`:`port`; while the TLS port runs, the QR text
    // names it and its fingerprint. Advertises while the code is live.
    std::string generateCode(const std::string& host, std::uint16_t port);
    void expireCode();
    void startAdvertising(std::uint16_t port, const std::optional<std::string>& tlsFingerprint);
    void stopAdvertising();
    bool unpair(const std::string& deviceId);

    std::optional<std::string> boundOwnerAppleUserID() const;
    void bindOwner(const std::string& appleUserID);
    void resetOwner();

    // Starts the TLS port with the pairing folder's certificate (made on
    // first use). A port that cannot be bound is logged; the host goes on without.
    Expected<void> startListener(PairingListener::Settings settings, PairingListener::Forward forward);
    void stopListener();
    std::optional<std::string> tlsFingerprint() const;
    std::optional<std::uint16_t> tlsPort() const;

private:
    void log(std::string_view level, std::string_view message) const;
    void publish(const std::function<void(PairingHostState&)>& change);
    void lookUpTailnetName(PairingAdvertiser::TXTRecord record);

    Options m_options;
    mutable std::mutex m_mutex;
    PairingHostState m_state;
    std::map<std::uint64_t, Observer> m_observers;
    std::uint64_t m_nextObserver { 1 };
    std::mutex m_listenerMutex;
    std::unique_ptr<PairingListener> m_listener;
    std::optional<std::string> m_fingerprint;
    std::optional<std::uint16_t> m_tlsPort;
    std::mutex m_lookupMutex;
    std::jthread m_tailnetLookup;
};

} // namespace kiv::pairing
