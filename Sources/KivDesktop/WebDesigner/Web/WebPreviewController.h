#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>

class QQmlWebChannel;
class QQuickWebEngineProfile;

namespace kiv::webdesigner::views {

class PagePostBox;
class ProjectRequestInterceptor;
class WebDesignerWindowModel;

// The live preview of the selected project: its page on the project scheme
// in a profile of its own that reaches that project's files only, loaded
// again when the project or the window's reload token changes, the page's
// bridge messages handed to the window, and creation drags recognised.
class WebPreviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The web engine's headers stay out of this one, so that what includes
    // it needs none of the engine.
    Q_MOC_INCLUDE(<QQmlWebChannel>)
    Q_MOC_INCLUDE(<QQuickWebEngineProfile>)
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString projectID READ projectID WRITE setProjectID NOTIFY projectIDChanged)
    Q_PROPERTY(int reloadToken READ reloadToken WRITE setReloadToken NOTIFY reloadTokenChanged)
    // The address the view shows, as the view reports it.
    Q_PROPERTY(QUrl pageURL READ pageURL WRITE setPageURL NOTIFY pageURLChanged)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile NOTIFY windowChanged)
    Q_PROPERTY(QQmlWebChannel* channel READ channel CONSTANT)
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)

public:
    explicit WebPreviewController(QObject* parent = nullptr);
    ~WebPreviewController() override;

    QObject* window() const;
    void setWindow(QObject* window);
    QString projectID() const { return m_projectID; }
    void setProjectID(const QString& id);
    int reloadToken() const { return m_reloadToken; }
    void setReloadToken(int token);
    QUrl pageURL() const { return m_pageURL; }
    void setPageURL(const QUrl& url);
    QQuickWebEngineProfile* profile() const { return m_profile; }
    QQmlWebChannel* channel() const { return m_channel; }
    QString bridgeScript() const;

    // The view says when it exists: no load is decided before, since it
    // would reach no view. Later changes load by themselves.
    Q_INVOKABLE void attachView();
    void update();
    // The creation id a dragged text names, or empty.
    Q_INVOKABLE QString creationID(const QString& dragText) const;
    Q_INVOKABLE void dragEntered(const QStringList& formats, bool hasText, const QString& text) const;
    Q_INVOKABLE void dropCreation(const QString& creationID);

    void receive(const std::string& name, const std::string& body, bool mainFrame);

Q_SIGNALS:
    void windowChanged();
    void projectIDChanged();
    void reloadTokenChanged();
    void pageURLChanged();
    void loadRequested(const QUrl& url);
    void reloadRequested();
    void htmlRequested(const QString& html);

private:
    void makeProfile();
    void confineTo(const std::string& projectID);
    void load(bool changed, const std::string& projectID);

    QPointer<WebDesignerWindowModel> m_window;
    QString m_projectID;
    int m_reloadToken = 0;
    QUrl m_pageURL;
    bool m_viewAttached = false;
    std::optional<std::string> m_lastProjectID;
    std::optional<int> m_lastReloadToken;
    QQuickWebEngineProfile* m_profile = nullptr;
    ProjectRequestInterceptor* m_interceptor = nullptr;
    QQmlWebChannel* m_channel = nullptr;
    PagePostBox* m_postBox = nullptr;
};

} // namespace kiv::webdesigner::views
