/*
 * Gives the view its properties, its actions and its row models for administering the store. Every
 * property that can change shares the one changed() signal, so a single emission makes the view
 * read them all again, while the row models are constant pointers whose contents change. Many
 * getters ask a service at the moment of the call; what is stored here is what the services do not
 * keep for the view: the draft, the messages, the last check and two snapshots.
 */
#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/ModAdminBridge.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::appkit {
class DevUnlock;
class KivAppRegistry;
}
namespace kiv::appcontrol {
struct DockNavigationBridge;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::virurodo {
class ModuleSubmissionsStore;
class PublicCatalogManager;
class SoakWindowLedger;
// Declared without its values: an enum class has int beneath it unless told otherwise, so it can
// be passed by value here. A definition with another underlying type would no longer match this
// line.
enum class PublishedUpsert;
class StripeConnectClient;
}

namespace kiv::desktop::modadmin {

// Known here by name only, which is why the getters hand the row models out as QObject*; the
// conversion needs the full type and is done in the source file.
class ModAdminRows;

// The state of one Zav Ovudu view over the store's shared services: the
// creator identity and handle, payouts, the submission queue, the public
// catalogue being edited, the soak windows, every registered app and the
// push. Every action checks developer mode again first, and the view's
// buttons follow `devMode`, which turns off the moment the marker goes.
// Main thread only.
class ModAdminModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool devMode READ devMode NOTIFY changed)
    // Identity and handle.
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString pubkey READ pubkey NOTIFY changed)
    Q_PROPERTY(QString shortPubkey READ shortPubkey NOTIFY changed)
    Q_PROPERTY(QString creatorNamespace READ creatorNamespace NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)
    Q_PROPERTY(QString handleDraft READ handleDraft WRITE setHandleDraft NOTIFY changed)
    Q_PROPERTY(QString handleHint READ handleHint NOTIFY changed)
    Q_PROPERTY(QString handleHintColour READ handleHintColour NOTIFY changed)
    Q_PROPERTY(bool canClaim READ canClaim NOTIFY changed)
    Q_PROPERTY(QString handleStatus READ handleStatus NOTIFY changed)
    // Payouts.
    Q_PROPERTY(QString payoutPill READ payoutPill NOTIFY changed)
    Q_PROPERTY(QString payoutPillColour READ payoutPillColour NOTIFY changed)
    Q_PROPERTY(QString payoutHeadline READ payoutHeadline NOTIFY changed)
    Q_PROPERTY(QString payoutDetail READ payoutDetail NOTIFY changed)
    Q_PROPERTY(QString payoutMessage READ payoutMessage NOTIFY changed)
    Q_PROPERTY(bool payoutMessageIsError READ payoutMessageIsError NOTIFY changed)
    Q_PROPERTY(bool payoutBusy READ payoutBusy NOTIFY changed)
    Q_PROPERTY(bool payoutVerified READ payoutVerified NOTIFY changed)
    Q_PROPERTY(bool payoutReady READ payoutReady NOTIFY changed)
    Q_PROPERTY(QString payoutSetupLabel READ payoutSetupLabel NOTIFY changed)
    Q_PROPERTY(QString payoutRefreshLabel READ payoutRefreshLabel NOTIFY changed)
    // Submissions.
    Q_PROPERTY(QObject* submissions READ submissions CONSTANT)
    Q_PROPERTY(QString submissionsNotice READ submissionsNotice NOTIFY changed)
    // Public catalogue: -1 counts no catalogue.
    Q_PROPERTY(QObject* catalogRows READ catalogRows CONSTANT)
    Q_PROPERTY(int catalogCount READ catalogCount NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(QString lastLoadError READ lastLoadError NOTIFY changed)
    Q_PROPERTY(QStringList statusLabels READ statusLabels CONSTANT)
    // Soak windows and registered apps.
    Q_PROPERTY(QObject* soakRows READ soakRows CONSTANT)
    Q_PROPERTY(QObject* registeredRows READ registeredRows CONSTANT)
    Q_PROPERTY(QString registeredNotice READ registeredNotice NOTIFY changed)
    // Push.
    Q_PROPERTY(bool deploying READ deploying NOTIFY changed)
    Q_PROPERTY(QString deployURL READ deployURL NOTIFY changed)
    Q_PROPERTY(QString deployError READ deployError NOTIFY changed)
    Q_PROPERTY(bool canPush READ canPush NOTIFY changed)
    Q_PROPERTY(QString pushHelp READ pushHelp NOTIFY changed)

public:
    // References throughout, except for the folder's path, which is copied. Whoever builds the
    // model keeps the services alive for longer than it.
    struct Dependencies {
        appkit::KivAppRegistry& registry;
        const appkit::DevUnlock& devUnlock;
        // The folder the developer marker lives in, watched for its removal.
        std::string homeDirectory;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        // Held by reference and looked up at each use, so a function wired after the model was
        // built is picked up by the next call. Each one is tested before it is called, since it
        // may be unset.
        const virurodo::ModAdminBridge& bridge;
        virurodo::ModuleSubmissionsStore& submissions;
        virurodo::PublicCatalogManager& catalog;
        virurodo::SoakWindowLedger& ledger;
        virurodo::StripeConnectClient& payouts;
        appcontrol::DockNavigationBridge& dock;
    };

    explicit ModAdminModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ModAdminModel() override;

    // The mode as allowed() last saw it, not a fresh reading.
    bool devMode() const { return m_devMode; }
    QString handle() const;
    QString pubkey() const;
    QString shortPubkey() const;
    QString creatorNamespace() const;
    QString fingerprint() const;
    QString handleDraft() const { return m_handleDraft; }
    void setHandleDraft(const QString& draft);
    QString handleHint() const;
    QString handleHintColour() const;
    bool canClaim() const;
    QString handleStatus() const { return m_handleStatus; }

    QString payoutPill() const;
    QString payoutPillColour() const;
    QString payoutHeadline() const;
    QString payoutDetail() const;
    QString payoutMessage() const;
    bool payoutMessageIsError() const;
    bool payoutBusy() const;
    bool payoutVerified() const;
    // True once the identity has both a handle and a public key; the payout actions do nothing
    // before that.
    bool payoutReady() const;
    QString payoutSetupLabel() const;
    QString payoutRefreshLabel() const;

    QObject* submissions() const;
    QObject* catalogRows() const;
    int catalogCount() const;
    bool dirty() const;
    QString lastLoadError() const;
    QStringList statusLabels() const;
    QObject* soakRows() const;
    QObject* registeredRows() const;
    QString registeredNotice() const { return m_registeredNotice; }
    QString submissionsNotice() const { return m_submissionsNotice; }

    bool deploying() const;
    QString deployURL() const;
    QString deployError() const;
    bool canPush() const;
    QString pushHelp() const;

    // What the view runs when it is shown: the catalogue, the identity, the
    // registered apps.
    Q_INVOKABLE void appear();
    // A section's heading text: the title in capitals.
    Q_INVOKABLE QString sectionTitle(const QString& title) const;
    Q_INVOKABLE void claimHandle();
    Q_INVOKABLE void copyHandle();
    Q_INVOKABLE void clearHandle();
    Q_INVOKABLE void copyPubkey();
    Q_INVOKABLE void beginPayoutOnboarding();
    Q_INVOKABLE void refreshPayouts();
    // Ends at once, with a log line, when the bridge has no preview function.
    Q_INVOKABLE void previewSubmission(const QString& id);
    // Publishes to the catalogue first and approves only when that was written; otherwise
    // submissionsNotice says why and the submission stays in the queue.
    Q_INVOKABLE void approveSubmission(const QString& id);
    Q_INVOKABLE void rejectSubmission(const QString& id, const QString& note);
    Q_INVOKABLE void reloadCatalog();
    Q_INVOKABLE void setCatalogStatus(const QString& id, int index);
    Q_INVOKABLE void removeFromCatalog(const QString& id);
    Q_INVOKABLE void openInDock(const QString& id);
    // Index 1 is coming soon and 2 is private; any other number, 0 included, counts as public.
    Q_INVOKABLE void setVisibility(const QString& id, int index);
    Q_INVOKABLE void addToCatalog(const QString& id);
    Q_INVOKABLE void copyID(const QString& id);
    // Uninstalls the app and, for an id with the draft prefix, first deletes its draft. The
    // outcome goes to registeredNotice.
    Q_INVOKABLE void deleteApp(const QString& id);
    Q_INVOKABLE void clearRollback(const QString& id);
    Q_INVOKABLE void push();

    // The model does not observe the identity, so a change made elsewhere shows only after this is
    // called.
    void refreshIdentity();
    // Takes a new snapshot of the registry, sorted by name. It also runs on each notice that the
    // installed apps changed.
    void refreshRegistered();

Q_SIGNALS:
    void changed();

private:
    // Not const: it brings m_devMode up to date and may emit changed() before the action goes on.
    bool allowed();
    void revalidate();
    void setHandleStatus(QString message);
    void rebuildSubmissions();
    void rebuildCatalog();
    void rebuildSoak();
    void rebuildRegistered();
    void toClipboard(const QString& text);
    std::string refusal(virurodo::PublishedUpsert published, std::string_view displayName) const;

    // Stays ahead of m_devMode, which the constructor reads out of it; members are initialised in
    // the order they are declared.
    Dependencies m_deps;
    bool m_devMode { false };
    // As refreshIdentity() last read it. The optionals in it are empty until there is an identity.
    virurodo::IdentityStatus m_identity;
    QString m_handleDraft;
    // Empty when there is nothing to judge: before the first check, for a blank draft and after a
    // successful claim.
    std::optional<virurodo::HandleValidation> m_validation;
    QString m_handleStatus;
    QString m_registeredNotice;
    QString m_submissionsNotice;
    // The preview running, if any; a second press does nothing.
    QString m_previewing;
    // `visibility` is the index the view's picker uses, not the registry's enum.
    struct RegisteredEntry {
        std::string id;
        std::string displayName;
        std::string icon;
        int visibility;
    };
    std::vector<RegisteredEntry> m_registered;
    // Why the last add of an app did not put it in the catalogue, by id.
    std::map<std::string, std::string> m_addRefusals;
    // The four row models are children of this object, which deletes them.
    ModAdminRows* m_submissions;
    ModAdminRows* m_catalogRows;
    ModAdminRows* m_soakRows;
    ModAdminRows* m_registeredRows;
    QFileSystemWatcher m_markerWatcher;
    // The only lasting strong reference. Callbacks that may run late hold weak ones, and a failed
    // lock() tells them the model is gone. The value of the bool is not read.
    std::shared_ptr<bool> m_alive;
    // Declared after the state its callbacks touch, so it is destroyed before that state is.
    std::vector<Subscription> m_observing;
    Subscription m_registryNotices;
};

} // namespace kiv::desktop::modadmin
