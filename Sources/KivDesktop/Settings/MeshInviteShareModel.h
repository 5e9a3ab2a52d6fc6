#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSettings/ShownTicker.h"
#include "KivSettingsCore/MeshRelays.h"
#include "KivSettingsCore/MeshRuntimeApi.h"
#endif

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kiv::settings {

// The invite share card of the Mesh section: the lifetime and relays of the
// next invite, minting it through the mesh runtime, and the minted invite's
// text, QR code and countdown, ticked once a second while the card is shown.
class MeshInviteShareModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QStringList expiryLabels READ expiryLabels CONSTANT)
    Q_PROPERTY(int expiryIndex READ expiryIndex WRITE setExpiryIndex NOTIFY expiryIndexChanged)
    Q_PROPERTY(QString expiryWarning READ expiryWarning NOTIFY expiryIndexChanged)
    // {id, label, url, selected} per relay offered, in list order.
    Q_PROPERTY(QVariantList relays READ relays NOTIFY relaysChanged)
    Q_PROPERTY(bool minting READ minting NOTIFY mintingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasInvite READ hasInvite NOTIFY inviteChanged)
    Q_PROPERTY(QString inviteText READ inviteText NOTIFY inviteChanged)
    Q_PROPERTY(QString nodeLine READ nodeLine NOTIFY inviteChanged)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY inviteChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    // "red", "orange" or "secondary" (the theme's secondary text colour).
    Q_PROPERTY(QString countdownTone READ countdownTone NOTIFY countdownChanged)
    Q_PROPERTY(QString countdownSymbol READ countdownSymbol NOTIFY countdownChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        std::function<std::chrono::system_clock::time_point()> wallClock;
        std::shared_ptr<MeshRuntimeApi> runtime;
        const MeshRelayPreferences& relays;
        // The label an invite gives this machine.
        QString hostName;
        std::function<void(const QString&)> copyText;
    };

    static constexpr std::string_view kMintFailure = "Could not mint invite. Make sure mesh networking is started.";

    explicit MeshInviteShareModel(Services services, QObject* parent = nullptr);
    ~MeshInviteShareModel() override;

    bool shown() const { return m_ticker.shown(); }
    void setShown(bool shown);
    QStringList expiryLabels() const;
    int expiryIndex() const { return m_expiryIndex; }
    void setExpiryIndex(int index);
    QString expiryWarning() const;
    QVariantList relays() const;
    bool minting() const { return m_minting; }
    QString status() const { return m_status; }
    bool hasInvite() const { return m_invite.has_value(); }
    QString inviteText() const;
    QString nodeLine() const;
    QString qrSource() const { return m_qrSource; }
    QString countdownText() const;
    QString countdownTone() const;
    QString countdownSymbol() const;
    bool copied() const { return m_copied; }

    // Seconds of each lifetime, in the picker's order.
    static std::chrono::seconds lifetime(int index);

    Q_INVOKABLE void setRelaySelected(const QString& id, bool selected);
    Q_INVOKABLE void mint();
    Q_INVOKABLE void copy();

Q_SIGNALS:
    void shownChanged();
    void expiryIndexChanged();
    void relaysChanged();
    void mintingChanged();
    void statusChanged();
    void inviteChanged();
    void countdownChanged();
    void copiedChanged();

private:
    void loadRelays();
    void tick();
    void mintNow(QString label, std::vector<std::string> endpoints);
    void take(MeshRuntimeApi::MintAnswer answer);
    void setMinting(bool minting);
    void setCopied(bool copied);
    double secondsLeft() const;

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    int m_expiryIndex { 0 };
    std::vector<MeshRelayEntry> m_relays;
    std::set<std::string> m_selected;
    bool m_minting { false };
    QString m_status;
    std::optional<MeshRuntimeApi::MintedInvite> m_invite;
    QString m_qrSource;
    std::chrono::system_clock::time_point m_now;
    ShownTicker m_ticker;
    bool m_copied { false };
    // Each press's own reset; none cancels another.
    int m_nextReset { 0 };
    std::map<int, ScheduledCall> m_copyResets;
};

} // namespace kiv::settings
