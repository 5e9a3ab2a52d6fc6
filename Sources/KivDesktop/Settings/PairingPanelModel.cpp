#include "KivSettings/PairingPanelModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/DeviceRowsModel.h"
#include "KivSettingsCore/DeviceList.h"

#include <QVariantMap>

namespace kiv::settings {

namespace {

using namespace std::chrono_literals;

} // namespace

PairingPanelModel::PairingPanelModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_now(m_services.wallClock())
    , m_deviceRows(new DeviceRowsModel(this))
    , m_ticker(m_services.scheduler, [this] { tick(); })
{
}

PairingPanelModel::~PairingPanelModel() { *m_alive = false; }

void PairingPanelModel::setShown(bool shown)
{
    if (!m_ticker.set(shown))
        return;
    Q_EMIT shownChanged();
    if (!shown)
        return;
    m_addresses = m_services.pairing->localAddresses();
    m_bindAddress = m_services.pairing->primaryAddress();
    Q_EMIT bindAddressChanged();
    m_owner = m_services.pairing->boundOwnerAppleUserID();
    Q_EMIT ownerChanged();
    m_ticker.start();
}

void PairingPanelModel::tick()
{
    m_now = m_services.wallClock();
    refresh();
    Q_EMIT countdownChanged();
}

void PairingPanelModel::refresh()
{
    auto available = m_services.pairing->available();
    auto keySet = m_services.pairing->attestationKeySet();
    auto code = m_services.pairing->codeState();
    if (available != m_available || keySet != m_attestationKeySet || code != m_code) {
        m_available = available;
        m_attestationKeySet = keySet;
        m_code = std::move(code);
        Q_EMIT stateChanged();
    }
    auto devices = m_services.pairing->listDevices();
    if (devices != m_devices) {
        m_devices = std::move(devices);
        Q_EMIT devicesChanged();
    }
    // The subtitles' relative times and the symbols move with the clock.
    showDevices();
}

QString PairingPanelModel::port() const
{
    return m_code.active && m_code.advertisedPort ? QString::number(*m_code.advertisedPort) : QString();
}

void PairingPanelModel::setBindAddress(const QString& address)
{
    auto text = address.toStdString();
    if (text == m_bindAddress)
        return;
    m_bindAddress = std::move(text);
    Q_EMIT bindAddressChanged();
}

QVariantList PairingPanelModel::addresses() const
{
    QVariantList list;
    for (const auto& address : m_addresses)
        list.append(QVariantMap { { "ip", QString::fromStdString(address.ip) },
            { "label", QString::fromStdString(address.ip + " (" + address.interfaceName + ")") } });
    return list;
}

std::int64_t PairingPanelModel::remaining() const { return secondsRemaining(m_expiresAt, m_now); }

QString PairingPanelModel::countdownText() const { return QString::fromStdString(settings::countdownText(remaining())); }

bool PairingPanelModel::countdownOrange() const { return remaining() < kOrangeBelow.count(); }

QString PairingPanelModel::ownerLine() const
{
    if (!m_owner)
        return QStringLiteral("No phone sign-in bound yet. The first phone that auto-pairs becomes the owner.");
    return QString::fromStdString(settings::ownerLine(*m_owner));
}

QObject* PairingPanelModel::devices() const { return m_deviceRows; }

void PairingPanelModel::showDevices()
{
    std::vector<QVariantMap> rows;
    for (const auto& device : m_devices)
        rows.push_back({ { "id", QString::fromStdString(device.id) },
            { "name", QString::fromStdString(pairedDeviceName(device)) },
            { "subtitle", QString::fromStdString(pairedDeviceSubtitle(device, m_now)) },
            { "recent", recentlySeen(device, m_now) } });
    m_deviceRows->setRows(std::move(rows));
}

void PairingPanelModel::generate()
{
    if (m_generating || !m_available)
        return;
    m_generating = true;
    Q_EMIT stateChanged();
    auto host = m_bindAddress;
    m_services.mainQueue.post([this, alive = m_alive, host] {
        if (!*alive)
            return;
        if (auto made = m_services.pairing->generateCode(host, m_services.port); !made)
            base::KIVLog::warn("could not generate a pairing code: " + made.error().message, "Settings");
        m_generating = false;
        m_now = m_services.wallClock();
        m_expiresAt = m_now + kPairingCodeLifetime;
        refresh();
        Q_EMIT stateChanged();
        Q_EMIT countdownChanged();
    });
}

void PairingPanelModel::cancel()
{
    m_services.pairing->expireCode();
    m_expiresAt.reset();
    refresh();
    Q_EMIT countdownChanged();
}

void PairingPanelModel::resetOwner()
{
    m_services.pairing->resetOwner();
    m_owner.reset();
    Q_EMIT ownerChanged();
}

void PairingPanelModel::unpair(const QString& deviceID)
{
    if (auto removed = m_services.pairing->unpair(deviceID.toStdString()); !removed)
        base::KIVLog::warn("could not unpair a device: " + removed.error().message, "Settings");
    refresh();
    Q_EMIT pairedDevicesChanged();
}

void PairingPanelModel::copy(const QString& value)
{
    if (m_services.copyText)
        m_services.copyText(value);
}

} // namespace kiv::settings
