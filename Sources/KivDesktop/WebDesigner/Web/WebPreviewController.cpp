/*
 * Decides what the preview's web view should show, and hands what the shown page posts to the
 * window model. A new project id, a new reload token or a freshly attached view leads to update(),
 * which compares the wanted project and token with the last loaded pair; load() then picks one of
 * three signals for the view to act on. Page messages travel the other way, from the post box into
 * receive(), which checks where they come from before the window is called. The address in
 * m_pageURL serves both paths: it decides between load and reload, and whose messages count.
 */
#include "KivWebDesignerWeb/WebPreviewController.h"

#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/PagePostBox.h"
#include "KivWebDesignerQt/PreviewMessages.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivWebDesignerWeb/ProjectScheme.h"

#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QTimer>

namespace kiv::webdesigner::views {

namespace {

void logPreview(std::string_view message)
{
    base::KIVLog::info("[WebDesigner] " + std::string(message), "");
}

QString printedList(const QStringList& names)
{
    return QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

WebPreviewController::WebPreviewController(QObject* parent)
    : QObject(parent)
    , m_channel(new QQmlWebChannel(this))
    , m_postBox(new PagePostBox([this](const std::string& name, const std::string& body, bool mainFrame) { receive(name, body, mainFrame); }, this))
{
    // The page finds the post box under this object name, so the name has to be set by the time
    // the post box's constructor returns.
    m_channel->registerObject(m_postBox->objectName(), m_postBox);
}

WebPreviewController::~WebPreviewController() = default;

QObject* WebPreviewController::window() const
{
    return m_window;
}

void WebPreviewController::setWindow(QObject* window)
{
    // An object of another type casts to null and so counts as clearing the window.
    auto* model = qobject_cast<WebDesignerWindowModel*>(window);
    if (model == m_window)
        return;
    m_window = model;
    // Made once, with the first window's projects folder, and kept for later windows. It comes
    // before the signal because windowChanged also announces the profile property.
    if (m_window && !m_profile)
        makeProfile();
    Q_EMIT windowChanged();
}

void WebPreviewController::setProjectID(const QString& id)
{
    if (id == m_projectID)
        return;
    m_projectID = id;
    Q_EMIT projectIDChanged();
    update();
}

void WebPreviewController::setReloadToken(int token)
{
    if (token == m_reloadToken)
        return;
    m_reloadToken = token;
    Q_EMIT reloadTokenChanged();
    update();
}

void WebPreviewController::setPageURL(const QUrl& url)
{
    if (url == m_pageURL)
        return;
    m_pageURL = url;
    Q_EMIT pageURLChanged();
}

QString WebPreviewController::bridgeScript() const
{
    // These are the names receive() handles; a new message has to be added in both places.
    return PagePostBox::pageScript({ kRemoveCardMessage, kUpdateTextMessage, kReorderCardsMessage });
}

void WebPreviewController::makeProfile()
{
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    auto schemeName = QByteArray(kProjectScheme.data(), static_cast<qsizetype>(kProjectScheme.size()));
    m_profile->installUrlSchemeHandler(schemeName, new ProjectSchemeHandler(m_window->setup().store.projectsDir(), m_profile));
    // An interceptor is in place from the start, under an empty project id until load() names the
    // first project.
    confineTo({});
}

void WebPreviewController::confineTo(const std::string& projectID)
{
    // The profile does not own its interceptor. The new one is installed before the old one is
    // given up, so the profile never points at a deleted object.
    auto* previous = m_interceptor;
    m_interceptor = new ProjectRequestInterceptor(projectID, this);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    if (previous)
        previous->deleteLater();
}

void WebPreviewController::attachView()
{
    m_viewAttached = true;
    // A view that has just attached shows nothing yet, whatever the last one showed.
    m_lastProjectID.reset();
    m_lastReloadToken.reset();
    update();
}

void WebPreviewController::update()
{
    if (!m_viewAttached || !m_window || !m_profile || m_projectID.isEmpty())
        return;
    const auto id = m_projectID.toStdString();
    // With nothing loaded yet the empty optional differs from any id. After attaching, project "a"
    // at token 0 counts as changed; raising the token to 1 then gives changed = false and still
    // loads.
    const bool changed = m_lastProjectID != id;
    if (!changed && m_lastReloadToken == m_reloadToken)
        return;
    // Recorded before load() emits, so a slot that sets a property and re-enters update() finds
    // the pair already current.
    m_lastProjectID = id;
    m_lastReloadToken = m_reloadToken;
    load(changed, id);
}

void WebPreviewController::load(bool changed, const std::string& projectID)
{
    auto& store = m_window->setup().store;
    if (changed) {
        // The confinement has to switch before the load is requested, or the new page's requests
        // would be judged by the former project's id.
        confineTo(projectID);
        if (auto* cards = m_window->setup().cards)
            cards->refreshShowroomInjection(projectID, true);
    }
    if (!store.projectIndexURL(projectID)) {
        Q_EMIT htmlRequested(QString::fromUtf8(kNoIndexPage.data(), static_cast<qsizetype>(kNoIndexPage.size())));
        return;
    }
    // A reload only makes sense when the view already shows this project. After the no-index page
    // the address names no such project, so an index that has since appeared is loaded by its
    // address.
    if (changed || projectIDOfURL(m_pageURL) != projectID) {
        Q_EMIT loadRequested(projectPageURL(projectID, "index.html"));
        return;
    }
    Q_EMIT reloadRequested();
}

void WebPreviewController::receive(const std::string& name, const std::string& body, bool mainFrame)
{
    // Judged by the address the view last reported: after a project switch, messages from the old
    // page are dropped until the new address arrives.
    const auto shown = projectIDOfURL(m_pageURL);
    if (!mainFrame || shown.empty() || shown != m_projectID.toStdString()) {
        logPreview("ignored " + name + " from a page other than the project's own main frame");
        return;
    }
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return;
    // Calls the window on a later turn of the event loop, once the page's own call has returned.
    // The timer is dropped if the controller goes first, and the window is checked again because
    // it may have gone meanwhile.
    auto deliver = [this](auto call) {
        QTimer::singleShot(0, this, [this, call = std::move(call)] {
            if (m_window)
                call(*m_window);
        });
    };
    if (name == kRemoveCardMessage) {
        if (auto id = removedCardID(parsed))
            deliver([id = QString::fromStdString(*id)](WebDesignerWindowModel& window) { window.removeCreation(id); });
        return;
    }
    if (name == kUpdateTextMessage) {
        auto edit = textEdit(parsed);
        if (!edit)
            return;
        // Counts UTF-8 bytes, not characters; a text of exactly the limit still passes.
        if (edit->newHTML.size() > CreationCards::kMaxEditBytes) {
            logPreview("ignored kivUpdateText: the new text is over " + std::to_string(CreationCards::kMaxEditBytes) + " bytes");
            return;
        }
        deliver([old = QString::fromStdString(edit->oldHTML), next = QString::fromStdString(edit->newHTML)](WebDesignerWindowModel& window) {
            window.editText(old, next);
        });
        return;
    }
    if (name == kReorderCardsMessage) {
        auto order = cardOrder(parsed);
        if (!order)
            return;
        QStringList ids;
        for (const auto& id : *order)
            ids.push_back(QString::fromStdString(id));
        deliver([ids](WebDesignerWindowModel& window) { window.reorderCreations(ids); });
    }
}

QString WebPreviewController::creationID(const QString& dragText) const
{
    return QString::fromStdString(creationIDOfDrag(dragText.toStdString()).value_or(""));
}

void WebPreviewController::dragEntered(const QStringList& formats, bool hasText, const QString& text) const
{
    logPreview("draggingEntered types=" + printedList(formats).toStdString() + " string=" + (hasText ? text.toStdString() : std::string("<none>")));
}

void WebPreviewController::dropCreation(const QString& creationID)
{
    logPreview("performDragOperation creation drop id=" + creationID.toStdString());
    if (m_window)
        m_window->dropCreation(creationID);
}

} // namespace kiv::webdesigner::views
