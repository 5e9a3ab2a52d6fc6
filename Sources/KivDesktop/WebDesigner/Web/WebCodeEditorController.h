#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <optional>
#include <set>
#include <string>
#include <utility>

class QQmlWebChannel;
class QQuickWebEngineProfile;

namespace kiv::webdesigner::views {

class EditorSchemeHandler;
class PagePostBox;
class WebDesignerWindowModel;

// The code editor of the selected file: the editor page in a profile of its
// own, the file loaded into it once the page is ready and whenever the
// project or the file changes, and the page's saves written to the project
// and path the buffer was loaded from. A file the store cannot read as text
// is never loaded, so no save can replace it.
class WebCodeEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The web engine's headers stay out of this one, so that what includes
    // it needs none of the engine.
    Q_MOC_INCLUDE(<QQmlWebChannel>)
    Q_MOC_INCLUDE(<QQuickWebEngineProfile>)
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString projectID READ projectID WRITE setProjectID NOTIFY fileChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY fileChanged)
    Q_PROPERTY(QString libraryRoot READ libraryRoot WRITE setLibraryRoot NOTIFY windowChanged)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile NOTIFY windowChanged)
    Q_PROPERTY(QQmlWebChannel* channel READ channel CONSTANT)
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)
    Q_PROPERTY(QUrl pageURL READ pageURL CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY unreadableChanged)
    Q_PROPERTY(int saves READ saves NOTIFY saved)

public:
    explicit WebCodeEditorController(QObject* parent = nullptr);
    ~WebCodeEditorController() override;

    QObject* window() const;
    void setWindow(QObject* window);
    QString projectID() const { return m_projectID; }
    void setProjectID(const QString& id);
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path);
    QString libraryRoot() const { return m_libraryRoot; }
    void setLibraryRoot(const QString& root);
    QQuickWebEngineProfile* profile() const { return m_profile; }
    QQmlWebChannel* channel() const { return m_channel; }
    QString bridgeScript() const;
    QUrl pageURL() const;
    bool ready() const { return m_ready; }
    bool unreadable() const { return m_unreadable; }
    int saves() const { return m_saves; }

    // A new editor view has begun loading the page: nothing is in it yet.
    Q_INVOKABLE void pageStarted();
    Q_INVOKABLE bool opensAsText(const QString& path) const;

    void receive(const std::string& name, const std::string& body, bool mainFrame);

Q_SIGNALS:
    void windowChanged();
    void fileChanged();
    void readyChanged();
    void unreadableChanged();
    void saved();
    void scriptRequested(const QString& script);

private:
    void render();
    void loadActiveFile();
    void setUnreadable(bool unreadable);
    void save(const std::string& body);

    QPointer<WebDesignerWindowModel> m_window;
    QString m_projectID;
    QString m_filePath;
    QString m_libraryRoot;
    std::optional<std::string> m_lastLoadedProjectID;
    std::optional<std::string> m_lastLoadedPath;
    // Every project and path loaded into this editor: a save names one of them.
    std::set<std::pair<std::string, std::string>> m_loaded;
    bool m_ready = false;
    bool m_unreadable = false;
    int m_saves = 0;
    QQuickWebEngineProfile* m_profile = nullptr;
    EditorSchemeHandler* m_handler = nullptr;
    QQmlWebChannel* m_channel = nullptr;
    PagePostBox* m_postBox = nullptr;
};

} // namespace kiv::webdesigner::views
