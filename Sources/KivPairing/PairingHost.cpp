/*
 * Joins the pairing manager, advertiser, TLS listener and files, and mirrors their results into
 * one PairingHostState for observers. State changes go through publish, which edits under m_mutex
 * and notifies after releasing it. m_listenerMutex guards the listener and m_lookupMutex the
 * lookup thread; where two are held, m_listenerMutex is taken before m_mutex. The listener has to
 * be started before bootstrap or generateCode for the announcement and QR text to carry its
 * fingerprint.
 */
#include "KivPairing/PairingHost.h"

#include "KivBase/PortHolder.h"

#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingManager.h"

#include <fmt/format.h>

namespace kiv::pairing {

PairingHost::PairingHost(Options options)
    : m_options(std::move(options))
{
}

PairingHost::~PairingHost()
{
    stopListener();
    // No publication: an observer may already be gone.
    if (m_options.advertiser)
        m_options.advertiser->stop();
    std::lock_guard lock(m_lookupMutex);
    // Assigning an empty thread asks the running lookup to stop and joins it; it uses this object,
    // so it must end before the members go. The advertiser is already stopped, so a late record
    // update does nothing.
    m_tailnetLookup = {};
}

void PairingHost::log(std::string_view level, std::string_view message) const
{
    if (m_options.log)
        m_options.log(level, message);
}

PairingHostState PairingHost::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint64_t PairingHost::subscribe(Observer observer)
{
    std::lock_guard lock(m_mutex);
    // Ids only count up, so a late unsubscribe cannot remove someone else's observer.
    const auto id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void PairingHost::unsubscribe(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void PairingHost::publish(const std::function<void(PairingHostState&)>& change)
{
    PairingHostState published;
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        // Runs with m_mutex held: a change that called state, tlsPort or tlsFingerprint would
        // deadlock, so callers fetch such values beforehand.
        change(m_state);
        published = m_state;
        // Observers are copied and called after the lock is released, so one may read the state or
        // unsubscribe from inside its call. One removed meanwhile can still receive this
        // publication.
        for (const auto& [id, observer] : m_observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(published);
}

void PairingHost::bootstrap(std::optional<std::uint16_t> advertisePort)
{
    m_options.manager->bootstrap();
    refresh();
    if (advertisePort)
        startAdvertising(*advertisePort, tlsFingerprint());
}

void PairingHost::refresh()
{
    // The values are gathered before publish, so the manager is not called while m_mutex is held.
    auto devices = m_options.manager->listDevices();
    auto account = m_options.manager->currentUserAccount();
    auto code = m_options.manager->codeState();
    publish([&](PairingHostState& state) {
        state.pairedDevices = std::move(devices);
        state.account = std::move(account);
        state.pairingCode = code.code;
        state.pairingActive = code.active;
        state.qrString = code.qrString;
    });
}

std::string PairingHost::generateCode(const std::string& host, std::uint16_t port)
{
    // Read once and used for both the QR text and the TXT record, so the two agree even if the
    // listener stops in between.
    const auto fingerprint = tlsFingerprint();
    const auto qr = m_options.manager->generateCode(host, port, fingerprint, tlsPort());
    const auto code = m_options.manager->codeState();
    publish([&](PairingHostState& state) {
        state.qrString = qr;
        state.pairingActive = code.active;
        state.pairingCode = code.code;
    });
    // The TLS port wins when the listener runs: with it on 9443 and `port` 8080, 9443 is
    // announced; without it, 8080.
    startAdvertising(tlsPort().value_or(port), fingerprint);
    return qr;
}

void PairingHost::expireCode()
{
    m_options.manager->expireCode();
    publish([](PairingHostState& state) {
        state.pairingCode.clear();
        state.pairingActive = false;
        state.qrString.clear();
    });
    stopAdvertising();
}

void PairingHost::startAdvertising(std::uint16_t port, const std::optional<std::string>& tlsFingerprint)
{
    if (!m_options.advertiser)
        return;
    auto record = PairingAdvertiser::txtRecordFor(m_options.computerName, m_options.tailscaleIP(), tlsFingerprint);
    // Announced at once without the tailnet name, whose lookup can take seconds; the lookup then
    // adds the name to this same record.
    m_options.advertiser->start(port, record);
    publish([port](PairingHostState& state) { state.advertisedPort = port; });
    lookUpTailnetName(std::move(record));
}

void PairingHost::lookUpTailnetName(PairingAdvertiser::TXTRecord record)
{
    // Replacing the thread joins the earlier one, so startAdvertising, and generateCode through
    // it, can wait here until that lookup ends.
    std::lock_guard lock(m_lookupMutex);
    // An earlier lookup is bounded: waiting for it keeps one at a time.
    m_tailnetLookup = std::jthread([this, record = std::move(record)](std::stop_token stop) mutable {
        auto name = m_options.tailscaleHost();
        // The stop test follows the slow call, so a lookup that was replaced meanwhile drops its
        // older record.
        if (!name || stop.stop_requested())
            return;
        record["tsHost"] = *name;
        record["tailscaleHostname"] = *name;
        m_options.advertiser->updateTXTRecord(record);
    });
}

void PairingHost::stopAdvertising()
{
    if (m_options.advertiser)
        m_options.advertiser->stop();
    publish([](PairingHostState& state) { state.advertisedPort.reset(); });
}

bool PairingHost::unpair(const std::string& deviceId)
{
    const bool removed = m_options.manager->unpair(deviceId);
    // Runs even when nothing was removed, which brings the published state back in line with the
    // manager.
    refresh();
    return removed;
}

std::optional<std::string> PairingHost::boundOwnerAppleUserID() const { return m_options.files->ownerAppleUserID(); }

void PairingHost::bindOwner(const std::string& appleUserID) { m_options.files->setOwner(appleUserID); }

void PairingHost::resetOwner() { m_options.files->clearOwner(); }

Expected<void> PairingHost::startListener(PairingListener::Settings settings, PairingListener::Forward forward)
{
    std::lock_guard lock(m_listenerMutex);
    // A second start succeeds and leaves the running listener as it is; the new settings are
    // ignored.
    if (m_listener)
        return {};
    // Copied because `settings` is moved into the listener, and the messages below still need
    // these values.
    const auto port = settings.port;
    const std::string portOrigin = settings.portOrigin;
    const std::string portPlace = settings.portPlace;
    std::string fingerprint;
    // The lambda folds a certificate failure and a listener failure into one result, so both are
    // reported by the same code below.
    auto started = [&]() -> Expected<std::unique_ptr<PairingListener>> {
        settings.identity = KIV_TRY(PairingCertificate::loadOrCreate(m_options.files->directory()));
        fingerprint = settings.identity.fingerprint;
        return PairingListener::start(std::move(settings), std::move(forward));
    }();
    if (!started) {
        // Kiv runs on without it: the line says what that costs and the fix.
        if (const auto holder = base::tcpPortHolder(port); holder || started.error().message.find("in use") != std::string::npos) {
            log("warn", fmt::format("phones and other computers cannot pair with Kiv or reach it over TLS: port {} ({}) is held by {}; free it, "
                                    "or set {} to another port (0 takes any free one) and start Kiv again",
                            port, portOrigin, base::describedPortHolder(port), portPlace));
            return std::unexpected(started.error());
        }
        log("error", fmt::format("phones and other computers cannot pair with Kiv or reach it over TLS: the listener on port {} did not start: {}", port,
                         started.error().message));
        return std::unexpected(started.error());
    }
    m_listener = std::move(*started);
    std::lock_guard stateLock(m_mutex);
    m_fingerprint = fingerprint;
    // Asks the listener for its port instead of using `port`, which may be 0 for any free one.
    m_tlsPort = m_listener->port();
    return {};
}

void PairingHost::stopListener()
{
    std::unique_ptr<PairingListener> listener;
    {
        std::lock_guard lock(m_listenerMutex);
        // Taken out under the lock but stopped outside it, so stopping does not hold up other
        // users of the mutex. A second call finds nothing to stop.
        listener = std::move(m_listener);
    }
    if (listener)
        listener->stop();
    std::lock_guard lock(m_mutex);
    // Cleared after the stop, so later codes and announcements fall back to the plain port and
    // carry no fingerprint.
    m_fingerprint.reset();
    m_tlsPort.reset();
}

std::optional<std::string> PairingHost::tlsFingerprint() const
{
    std::lock_guard lock(m_mutex);
    return m_fingerprint;
}

std::optional<std::uint16_t> PairingHost::tlsPort() const
{
    std::lock_guard lock(m_mutex);
    return m_tlsPort;
}

} // namespace kiv::pairing
