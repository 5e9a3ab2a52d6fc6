#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace kiv::webdesigner {
class WebDesignerStore;
struct WebProject;
}

namespace kiv::webdesigner::views {

class WebDesignerWindowModel;

// The Identity card: copies of the selected project's name, page title and
// description, custom domain, password gate and site icon. The copies are
// filled again only when another project is selected, so a project handed
// over anew after some other save never overwrites what is being typed;
// they are saved only on an explicit commit, and each save changes only the
// fields this card edits.
class IdentityCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY changed)
    Q_PROPERTY(bool isDraft READ isDraft NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString pageDescription READ pageDescription WRITE setPageDescription NOTIFY changed)
    Q_PROPERTY(QString customDomain READ customDomain WRITE setCustomDomain NOTIFY changed)
    // "https://" and the typed domain, empty while no domain is typed.
    Q_PROPERTY(QString domainPreview READ domainPreview NOTIFY changed)
    Q_PROPERTY(QString domainError READ domainError NOTIFY changed)
    Q_PROPERTY(bool accessEnabled READ accessEnabled WRITE setAccessEnabled NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool revealPassword READ revealPassword WRITE setRevealPassword NOTIFY changed)
    Q_PROPERTY(QString faviconRel READ faviconRel NOTIFY changed)
    // The icon file to preview, empty without one.
    Q_PROPERTY(QUrl faviconURL READ faviconURL NOTIFY changed)
    Q_PROPERTY(QString iconError READ iconError NOTIFY changed)

public:
    IdentityCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent = nullptr);

    bool hasProject() const { return m_syncedID.has_value(); }
    bool isDraft() const { return m_isDraft; }
    QString name() const { return m_name; }
    QString title() const { return m_title; }
    QString pageDescription() const { return m_description; }
    QString customDomain() const { return m_customDomain; }
    QString domainPreview() const;
    QString domainError() const { return m_domainError; }
    bool accessEnabled() const { return m_accessEnabled; }
    QString password() const { return m_password; }
    bool revealPassword() const { return m_revealPassword; }
    QString faviconRel() const { return m_faviconRel; }
    QUrl faviconURL() const;
    QString iconError() const { return m_iconError; }

    // The typed copies; nothing is saved until a commit.
    void setName(const QString& typed);
    void setTitle(const QString& typed);
    void setPageDescription(const QString& typed);
    void setCustomDomain(const QString& typed);
    void setPassword(const QString& typed);
    void setRevealPassword(bool on);
    // The gate's switch saves at once; switched off it also forgets the
    // password.
    void setAccessEnabled(bool on);

    // A changed, non-blank name, trimmed.
    Q_INVOKABLE void commitName();
    // Title, description, domain and password together, each time.
    Q_INVOKABLE void commitMeta();
    Q_INVOKABLE void generatePassword();
    // The file the icon chooser returned.
    Q_INVOKABLE void chooseFavicon(const QUrl& file);
    Q_INVOKABLE void removeFavicon();
    Q_INVOKABLE void keepDraft();
    Q_INVOKABLE void discardDraft();

Q_SIGNALS:
    void changed();

private:
    void sync();
    void fill(const WebProject& project);
    template <typename Field, typename Value>
    void setLocal(Field& field, const Value& value);

    WebDesignerWindowModel& m_window;
    WebDesignerStore& m_store;
    std::optional<std::string> m_syncedID;
    bool m_isDraft { false };
    QString m_name;
    QString m_title;
    QString m_description;
    QString m_customDomain;
    QString m_domainError;
    bool m_accessEnabled { false };
    QString m_password;
    bool m_revealPassword { false };
    QString m_faviconRel;
    QString m_iconError;
    std::string m_diskPath;
};

} // namespace kiv::webdesigner::views
