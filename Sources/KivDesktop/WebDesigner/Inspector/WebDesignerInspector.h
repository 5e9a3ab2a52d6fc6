#pragma once

#include "CreationListModel.h"
#include "DockSettingsModel.h"
#include "FontsCardModel.h"
#include "IdentityCardModel.h"
#include "PropertiesCardModel.h"
#include "StylesheetListModel.h"
#include "../Panels/TemplateListModel.h"

#include <QObject>
#include <QVariantMap>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::webdesigner {
class CreationCards;
}

namespace kiv::webdesigner::views {

class WebDesignerWindowModel;

struct InspectorSetup {
    WebDesignerWindowModel& window;
    WebDesignerStore& store;
    WebTemplateStore& templates;
    defaults::UserDefaults& settings;
    notify::NotificationCenter& center;
    CreationsSource& creations;
    CreationCards& cards;
    // The workspace's web address opener.
    // Why the page did not open, as an error.
    std::function<Expected<void>(const std::string& url)> openURL;
    // The app registry's view of the art apps a creation may open in.
    std::function<bool(const std::string& appID)> appAvailable;
    std::function<void(const std::string& appID)> activateApp;
};

// What the window's inspector cards read beside the window itself: each
// card's stored open flag, the selected project's stylesheets and where it
// was last deployed. Follows the window's selection and project list.
class WebDesignerInspector : public QObject {
    Q_OBJECT
    // Card name ("files", "css", ...) to its open flag.
    Q_PROPERTY(QVariantMap expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(QObject* stylesheets READ stylesheets CONSTANT)
    Q_PROPERTY(QObject* templates READ templates CONSTANT)
    Q_PROPERTY(QObject* creations READ creations CONSTANT)
    Q_PROPERTY(QObject* fonts READ fonts CONSTANT)
    Q_PROPERTY(QObject* identity READ identity CONSTANT)
    Q_PROPERTY(QObject* properties READ properties CONSTANT)
    Q_PROPERTY(QObject* dock READ dock CONSTANT)
    // What the last addition of a creation did, for the rail's status line.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool deployed READ deployed NOTIFY liveChanged)
    Q_PROPERTY(QString liveURL READ liveURL NOTIFY liveChanged)
    Q_PROPERTY(QString liveLabel READ liveLabel NOTIFY liveChanged)
    Q_PROPERTY(bool liveIsLink READ liveIsLink NOTIFY liveChanged)
    Q_PROPERTY(QString pagesProjectName READ pagesProjectName NOTIFY liveChanged)
    Q_PROPERTY(QString lastDeploy READ lastDeploy NOTIFY liveChanged)

public:
    struct Card {
        std::string_view name;
        bool openByDefault;
    };
    static constexpr std::array<Card, 7> kCards { {
        { "files", true },
        { "identity", true },
        { "css", false },
        { "properties", true },
        { "fonts", false },
        { "creations", true },
        { "dock", false },
    } };
    static constexpr std::string_view kExpandKeyPrefix = "kiv.webdesigner.expand.";

    explicit WebDesignerInspector(InspectorSetup setup, QObject* parent = nullptr);

    QVariantMap expanded() const;
    Q_INVOKABLE void setExpanded(const QString& card, bool open);

    QObject* stylesheets() { return &m_stylesheets; }
    StylesheetListModel& stylesheetList() { return m_stylesheets; }
    QObject* templates() { return &m_templates; }
    QObject* creations() { return &m_creations; }
    CreationListModel& creationList() { return m_creations; }
    QObject* fonts() { return &m_fonts; }
    QObject* identity() { return &m_identity; }
    IdentityCardModel& identityCard() { return m_identity; }
    QObject* properties() { return &m_properties; }
    PropertiesCardModel& propertiesCard() { return m_properties; }
    FontsCardModel& fontsCard() { return m_fonts; }
    QObject* dock() { return &m_dock; }
    DockSettingsModel& dockSettings() { return m_dock; }
    QString status() const { return m_status; }
    // The Creations card's add: into the selected project's page, then the
    // preview reloads.
    Q_INVOKABLE void addCreation(const QString& creationID);
    Q_INVOKABLE void dismissStatus();

    bool deployed() const { return !m_liveURL.isEmpty(); }
    QString liveURL() const { return m_liveURL; }
    QString liveLabel() const { return m_liveLabel; }
    bool liveIsLink() const { return m_liveIsLink; }
    QString pagesProjectName() const { return m_pagesProjectName; }
    QString lastDeploy() const { return m_lastDeploy; }
    // Only a web address opens; any other record stays text.
    Q_INVOKABLE void openLive();

Q_SIGNALS:
    void expandedChanged();
    void liveChanged();
    void statusChanged();

private:
    void followSelection();
    void readLive();

    InspectorSetup m_setup;
    StylesheetListModel m_stylesheets;
    TemplateListModel m_templates;
    CreationListModel m_creations;
    FontsCardModel m_fonts;
    IdentityCardModel m_identity;
    PropertiesCardModel m_properties;
    DockSettingsModel m_dock;
    QString m_status;
    QString m_liveURL;
    QString m_liveLabel;
    bool m_liveIsLink { false };
    QString m_pagesProjectName;
    QString m_lastDeploy;
};

} // namespace kiv::webdesigner::views
