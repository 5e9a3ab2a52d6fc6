/*
 * Connects the selected project file with the editor page: file text goes out as script calls
 * through scriptRequested, and the page's messages come back through the post box into receive.
 * render records which project and path are wanted, and loadActiveFile sends them once the page
 * has said it is ready, so a selection made earlier waits in the recorded pair. Saves are matched
 * against the files loaded so far, not against the current selection. A new page must be announced
 * with pageStarted, which forgets the recorded pair and the ready state.
 */
#include "KivWebDesignerWeb/WebCodeEditorController.h"

#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/EditorFiles.h"
#include "KivWebDesignerQt/PagePostBox.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivWebDesignerWeb/EditorScheme.h"

#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>

namespace kiv::webdesigner::views {

namespace {

constexpr std::string_view kReadyMessage = "ready";
constexpr std::string_view kSaveMessage = "save";

// Empty text stands for nothing selected, which loadActiveFile answers by clearing the editor.
std::optional<std::string> optionalText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

} // namespace

WebCodeEditorController::WebCodeEditorController(QObject* parent)
    : QObject(parent)
    , m_libraryRoot(QString::fromLatin1(EditorSchemeHandler::kDefaultLibraryRoot))
    , m_channel(new QQmlWebChannel(this))
    , m_postBox(new PagePostBox([this](const std::string& name, const std::string& body, bool mainFrame) { receive(name, body, mainFrame); }, this))
{
    // The page's script finds the post box on the channel by this name.
    m_channel->registerObject(m_postBox->objectName(), m_postBox);
}

WebCodeEditorController::~WebCodeEditorController() = default;

QObject* WebCodeEditorController::window() const
{
    return m_window;
}

void WebCodeEditorController::setWindow(QObject* window)
{
    auto* model = qobject_cast<WebDesignerWindowModel*>(window);
    if (model == m_window)
        return;
    m_window = model;
    // The profile is built once, for the first window, and kept when the window later changes or
    // becomes null. The handler and the interceptor are its children and share its lifetime.
    if (m_window && !m_profile) {
        m_profile = new QQuickWebEngineProfile(this);
        // Off the record, the profile keeps its cache, cookies and other page data out of
        // permanent storage.
        m_profile->setOffTheRecord(true);
        m_handler = new EditorSchemeHandler(m_profile);
        m_handler->setLibraryRoot(m_libraryRoot);
        m_profile->installUrlSchemeHandler(QByteArray(kEditorScheme.data(), static_cast<qsizetype>(kEditorScheme.size())), m_handler);
        m_profile->setUrlRequestInterceptor(new EditorRequestInterceptor(m_profile));
    }
    Q_EMIT windowChanged();
    render();
}

void WebCodeEditorController::setProjectID(const QString& id)
{
    if (id == m_projectID)
        return;
    m_projectID = id;
    Q_EMIT fileChanged();
    render();
}

void WebCodeEditorController::setFilePath(const QString& path)
{
    if (path == m_filePath)
        return;
    m_filePath = path;
    Q_EMIT fileChanged();
    render();
}

void WebCodeEditorController::setLibraryRoot(const QString& root)
{
    if (root == m_libraryRoot)
        return;
    m_libraryRoot = root;
    // Before the first window there is no handler; the stored root is then handed over when
    // setWindow creates one.
    if (m_handler)
        m_handler->setLibraryRoot(root);
    Q_EMIT windowChanged();
}

QString WebCodeEditorController::bridgeScript() const
{
    return PagePostBox::pageScript({ kSaveMessage, kReadyMessage });
}

QUrl WebCodeEditorController::pageURL() const
{
    return editorPageURL();
}

void WebCodeEditorController::pageStarted()
{
    // The ready state has to fall before render runs below. render then only records the
    // selection, and the load follows when the new page sends its ready message.
    if (m_ready) {
        m_ready = false;
        Q_EMIT readyChanged();
    }
    m_lastLoadedProjectID.reset();
    m_lastLoadedPath.reset();
    setUnreadable(false);
    render();
}

bool WebCodeEditorController::opensAsText(const QString& path) const
{
    return isTextFilePath(path.toStdString());
}

void WebCodeEditorController::render()
{
    auto project = optionalText(m_projectID);
    auto path = optionalText(m_filePath);
    // Each selection is sent once. Setting the project and then the path passes through here
    // twice, and each step that changes the pair goes on to loadActiveFile.
    if (project == m_lastLoadedProjectID && path == m_lastLoadedPath)
        return;
    m_lastLoadedProjectID = std::move(project);
    m_lastLoadedPath = std::move(path);
    loadActiveFile();
}

void WebCodeEditorController::loadActiveFile()
{
    // The wanted pair is already recorded, so nothing is lost by returning; the ready message
    // calls this method directly, past the comparison in render that would now find no change.
    if (!m_ready || !m_window)
        return;
    if (!m_lastLoadedProjectID || !m_lastLoadedPath) {
        setUnreadable(false);
        Q_EMIT scriptRequested(QString::fromUtf8(kEditorClearCall.data(), static_cast<qsizetype>(kEditorClearCall.size())));
        return;
    }
    const auto& project = *m_lastLoadedProjectID;
    const auto& path = *m_lastLoadedPath;
    auto text = m_window->setup().store.readFile(project, path);
    // A failed read and text that cannot be made into a load call end the same way, with the
    // editor cleared and the file marked unreadable.
    auto call = text ? editorLoadCall(project, path, *text) : std::nullopt;
    if (!call) {
        // An empty buffer under this path would let the next keystroke replace the file.
        setUnreadable(true);
        Q_EMIT scriptRequested(QString::fromUtf8(kEditorClearCall.data(), static_cast<qsizetype>(kEditorClearCall.size())));
        return;
    }
    setUnreadable(false);
    // Recorded before the script is requested, so the file is already known when its first save
    // arrives. Entries are never removed: a save sent just before a switch to another file is
    // still accepted.
    m_loaded.emplace(project, path);
    Q_EMIT scriptRequested(QString::fromStdString(*call));
}

void WebCodeEditorController::setUnreadable(bool unreadable)
{
    if (unreadable == m_unreadable)
        return;
    m_unreadable = unreadable;
    Q_EMIT unreadableChanged();
}

void WebCodeEditorController::receive(const std::string& name, const std::string& body, bool mainFrame)
{
    // Messages from embedded frames are dropped, so only the page itself can report ready or save.
    if (!mainFrame)
        return;
    if (name == kReadyMessage) {
        // A repeated ready message emits no second signal but does load the file again.
        if (!m_ready) {
            m_ready = true;
            Q_EMIT readyChanged();
        }
        loadActiveFile();
        return;
    }
    if (name == kSaveMessage)
        save(body);
}

void WebCodeEditorController::save(const std::string& body)
{
    // Malformed text gives a discarded value instead of an exception and fails the object test.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !m_window)
        return;
    const auto project = parsed.find("projectID");
    const auto path = parsed.find("path");
    const auto content = parsed.find("content");
    // All three fields must be strings and the path must not be empty. Empty content is accepted,
    // since a user may clear a file.
    if (project == parsed.end() || path == parsed.end() || content == parsed.end() || !project->is_string() || !path->is_string()
        || !content->is_string() || path->get_ref<const std::string&>().empty())
        return;
    // The save names its own target. If the selection has moved from a.css to b.css, a late save
    // for a.css is still written to a.css and not over b.css.
    if (!m_loaded.contains({ project->get<std::string>(), path->get<std::string>() })) {
        base::KIVLog::info("[WebDesigner] ignored an editor save for a file this editor never loaded", "");
        return;
    }
    if (auto written = m_window->setup().store.writeFile(project->get<std::string>(), path->get<std::string>(), content->get<std::string>()); !written) {
        // The editor keeps the text; the window says it is not on disk.
        m_window->setPublishStatus(QString::fromStdString("Not saved: " + path->get<std::string>() + ": " + written.error().message + "."));
        return;
    }
    // Counted before the signal, because the saves property uses it as its change notice and
    // readers fetch the number then. Failed writes are not counted.
    ++m_saves;
    Q_EMIT saved();
}

} // namespace kiv::webdesigner::views
