#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSettings/ShownTicker.h"
#include "KivSettingsCore/DeviceSources.h"
#endif

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kiv::settings {

// The phone pairing panel: the one-time code with the address, port and a
// countdown, the owner binding and the paired phones, read from the pairing
// host once a second while the panel is shown.
class DeviceRowsModel;

class PairingPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    // No attestation key is set up, so phones' pairing requests are refused.
    Q_PROPERTY(bool refusesRequests READ refusesRequests NOTIFY stateChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    // Empty while the host advertises no port.
    Q_PROPERTY(QString port READ port NOTIFY stateChanged)
    Q_PROPERTY(QString bindAddress READ bindAddress WRITE setBindAddress NOTIFY bindAddressChanged)
    // {ip, label} per address, in the system's order.
    Q_PROPERTY(QVariantList addresses READ addresses NOTIFY bindAddressChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    Q_PROPERTY(bool countdownOrange READ countdownOrange NOTIFY countdownChanged)
    Q_PROPERTY(bool ownerBound READ ownerBound NOTIFY ownerChanged)
    Q_PROPERTY(QString ownerLine READ ownerLine NOTIFY ownerChanged)
    // Each paired phone as `row` {id, name, subtitle, recent}, in the host's order.
    Q_PROPERTY(QObject* devices READ devices CONSTANT)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY devicesChanged)

public:
    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        std::function<std::chrono::system_clock::time_point()> wallClock;
        std::shared_ptr<PairingHostApi> pairing;
        // The port the gateway really listens on.
        std::uint16_t port { 0 };
        std::function<void(const QString&)> copyText;
    };

    explicit PairingPanelModel(Services services, QObject* parent = nullptr);
    ~PairingPanelModel() override;

    bool shown() const { return m_ticker.shown(); }
    void setShown(bool shown);
    bool available() const { return m_available; }
    bool refusesRequests() const { return m_available && !m_attestationKeySet; }
    bool generating() const { return m_generating; }
    bool active() const { return m_code.active; }
    QString code() const { return QString::fromStdString(m_code.code); }
    QString port() const;
    QString bindAddress() const { return QString::fromStdString(m_bindAddress); }
    void setBindAddress(const QString& address);
    QVariantList addresses() const;
    QString countdownText() const;
    bool countdownOrange() const;
    bool ownerBound() const { return m_owner.has_value(); }
    QString ownerLine() const;
    QObject* devices() const;
    int deviceCount() const { return static_cast<int>(m_devices.size()); }

    Q_INVOKABLE void generate();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void resetOwner();
    Q_INVOKABLE void unpair(const QString& deviceID);
    Q_INVOKABLE void copy(const QString& value);

Q_SIGNALS:
    void shownChanged();
    void stateChanged();
    void bindAddressChanged();
    void countdownChanged();
    void ownerChanged();
    void devicesChanged();
    // A device left or joined the host's list through this panel.
    void pairedDevicesChanged();

private:
    void tick();
    void refresh();
    void showDevices();
    std::int64_t remaining() const;

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_available { false };
    bool m_attestationKeySet { false };
    bool m_generating { false };
    PairingCodeState m_code;
    std::string m_bindAddress;
    std::vector<LocalAddress> m_addresses;
    std::optional<std::chrono::system_clock::time_point> m_expiresAt;
    std::chrono::system_clock::time_point m_now;
    std::optional<std::string> m_owner;
    std::vector<PairedDevice> m_devices;
    DeviceRowsModel* m_deviceRows;
    ShownTicker m_ticker;
};

} // namespace kiv::settings
