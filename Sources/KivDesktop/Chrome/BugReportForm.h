#pragma once

#include "KivBase/MainQueue.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <thread>

namespace kiv::desktop {

// The machine a report describes; read once per display or send.
struct BugReportDiagnostics {
    std::string appVersion;
    std::string appBuild;
    std::string osVersion;
    std::string machineModel;

    // The compiled-in version and build ("dev" and "?" when none), the
    // os-release VERSION_ID as major.minor.patch and the DMI product name.
    static BugReportDiagnostics current(std::string_view osReleaseFile = "/etc/os-release",
        std::string_view productNameFile = "/sys/class/dmi/id/product_name");
    // "14" gives "14.0.0", "12.5" gives "12.5.0"; unreadable parts are 0.
    static std::string threePartVersion(std::string_view versionID);
};

// The bug report sheet's state: the description (at least 5 characters
// after trimming), an optional name and e-mail, and one POST of the report
// as JSON to the configured https endpoint, with the outcome shown as one
// line. Without such an endpoint the notice says so before anything is
// written, and how to add one. Nothing is stored and nothing is retried.
class BugReportForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    Q_PROPERTY(bool didSucceed READ didSucceed NOTIFY didSucceedChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY resultMessageChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool isTooShort READ isTooShort NOTIFY isTooShortChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY counterTextChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY sendLabelChanged)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY dismissLabelChanged)
    Q_PROPERTY(bool hasEndpoint READ hasEndpoint CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString osText READ osText CONSTANT)
    Q_PROPERTY(QString machineText READ machineText CONSTANT)

public:
    static constexpr qsizetype kMinimumDescription = 5;
    static constexpr std::chrono::seconds kTimeout { 20 };
    static constexpr const char* kEndpointKey = "kiv.bugReport.endpoint";

    struct Options {
        // Empty when no endpoint is configured; only https is sent to.
        std::string endpoint;
        // The settings file the endpoint is read from, named in the notice.
        std::string settingsFile;
        // Certificates to trust instead of the system's, when set.
        std::string caFile;
        BugReportDiagnostics diagnostics;
    };

    BugReportForm(Options options, MainQueue& mainQueue, QObject* parent = nullptr);
    ~BugReportForm() override;

    QString description() const { return m_description; }
    void setDescription(const QString& text);
    QString name() const { return m_name; }
    void setName(const QString& text);
    QString email() const { return m_email; }
    void setEmail(const QString& text);
    bool isSending() const { return m_isSending; }
    bool didSucceed() const { return m_didSucceed; }
    QString resultMessage() const { return m_resultMessage; }
    bool canSend() const;
    bool isTooShort() const;
    QString counterText() const;
    QString sendLabel() const;
    QString dismissLabel() const;
    bool hasEndpoint() const;
    // Empty while reports can be sent; otherwise why not and what to change.
    QString notice() const;
    QString versionText() const;
    QString osText() const;
    QString machineText() const;

    // The report's JSON body as it would be sent now.
    std::string body() const;
    Q_INVOKABLE void send();

Q_SIGNALS:
    void descriptionChanged();
    void nameChanged();
    void emailChanged();
    void isSendingChanged();
    void didSucceedChanged();
    void resultMessageChanged();
    void canSendChanged();
    void isTooShortChanged();
    void counterTextChanged();
    void sendLabelChanged();
    void dismissLabelChanged();

private:
    // The derived values as they were before a change, so the change
    // announces exactly the ones it moved.
    struct Derived {
        bool canSend { false };
        bool isTooShort { false };
        QString counterText;
        QString sendLabel;
        QString dismissLabel;
    };

    Derived derived() const;
    void announceDerived(const Derived& before);
    void finish(QString message, bool succeeded);

    Options m_options;
    MainQueue& m_mainQueue;
    QString m_description;
    QString m_name;
    QString m_email;
    bool m_isSending { false };
    bool m_didSucceed { false };
    QString m_resultMessage;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::jthread m_request;
};

} // namespace kiv::desktop
