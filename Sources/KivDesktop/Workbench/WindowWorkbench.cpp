#include "KivDesktop/Workbench/WindowWorkbench.h"

#include "KivBase/KIVLog.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/DrawerDrop.h"
#include "KivDesktop/Workbench/MessageInputRowModel.h"
#include "KivDesktop/Workbench/PanelShape.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivVoiceQt/VoiceEngineAdapter.h"
#include "KivWorkbench/MessageInputRowDropTypes.h"
#include "KivTheme/Theme.h"
#include "KivWorkbench/QtWorkbenchWindows.h"
#include "KivWorkbench/WorkbenchActions.h"
#include "KivWorkbench/WorkbenchDropTarget.h"
#include "KivWorkbench/WorkbenchPanelController.h"

#include <QAbstractNativeEventFilter>
#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <optional>

#include <xcb/xcb.h>

namespace kiv::desktop {

namespace {

// Without a window manager nothing keeps the panel above the main window:
// whatever raises or maps the main window again (a second launch bringing it
// forward, a web view's first frame) would leave the panel, the only place
// to type, behind it. The X server tells of each restack of the main window,
// and the panel is put straight back just above it, never above a window
// that lies over both. Under a window manager the windows are framed, these
// reports do not come, and the manager keeps the transient panel above.
class PanelAboveMainWindow final : public QAbstractNativeEventFilter {
public:
    PanelAboveMainWindow(QWindow& panel, QWindow& main, xcb_connection_t& connection)
        : m_panel(panel)
        , m_main(main)
        , m_connection(connection)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PanelAboveMainWindow() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    PanelAboveMainWindow(const PanelAboveMainWindow&) = delete;
    PanelAboveMainWindow& operator=(const PanelAboveMainWindow&) = delete;

    static std::unique_ptr<PanelAboveMainWindow> create(QWindow& panel, QWindow& main)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return nullptr;
        return std::make_unique<PanelAboveMainWindow>(panel, main, *x11->connection());
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !m_panel.isVisible())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (event->response_type & kSentEvent)
            return false;
        const auto type = event->response_type & ~kSentEvent;
        xcb_window_t window = XCB_NONE;
        if (type == XCB_CONFIGURE_NOTIFY)
            window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        else if (type == XCB_MAP_NOTIFY)
            window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        if (window != XCB_NONE && window == m_main.winId())
            restack();
        return false;
    }

private:
    static constexpr std::uint8_t kSentEvent = 0x80;

    // Checked and its answer dropped: a window that a manager has just
    // framed is no longer the panel's sibling, and that refusal is no fault.
    void restack()
    {
        const std::uint32_t values[] = { static_cast<std::uint32_t>(m_main.winId()), XCB_STACK_MODE_ABOVE };
        const auto cookie = xcb_configure_window_checked(&m_connection, static_cast<xcb_window_t>(m_panel.winId()),
            XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_discard_reply(&m_connection, cookie.sequence);
        xcb_flush(&m_connection);
    }

    QWindow& m_panel;
    QWindow& m_main;
    xcb_connection_t& m_connection;
};

// The image alone, scaled to fit the canvas; the file's name is the
// canvas's title, never part of the page.
std::string imagePage(const std::string& bytes, const std::string& mime)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;background:transparent\">"
           "<img alt=\"\" style=\"max-width:100%;max-height:100%;object-fit:contain\" src=\"data:"
        + mime + ";base64," + base::base64Encode(bytes) + "\"></body></html>";
}

} // namespace

WindowWorkbench::WindowWorkbench(DesktopCore& core, const ShellParts& shell, const MainWindowParts& window, const VoiceParts& voice,
    const BarServices& barServices)
    : m_core(core)
    , m_theme(shell.theme)
    , m_window(window)
    , m_work(core.mainQueue)
    , m_mainWindow(std::make_unique<workbench::QtWorkbenchMainWindow>(window.window))
    , m_actions(std::make_unique<workbench::WorkbenchActions>(
          [this](const QString& messageId, const QString& attachmentId) { showOnCanvas(messageId, attachmentId); },
          [](const QString& path) {
              auto shown = canvas::views::XdgDesktopOpener().showInFolder(path.toStdString());
              return shown ? QString() : QString::fromStdString(shown.error().message);
          }))
    , m_bar(std::make_unique<WorkbenchBar>(core, shell, window, barServices))
    , m_inputRow(std::make_unique<MessageInputRowModel>(MessageInputRowModel::Dependencies {
          .state = window.state, .drop = window.drawerDrop, .sendPath = window.sendPath, .voice = voice.adapter, .audio = voice.audio, .mainQueue = core.mainQueue }))
    , m_controller(std::make_unique<workbench::WorkbenchPanelController>(core.scheduler))
{
    m_controller->attach(*m_mainWindow);
    // The Chats app follows the chat of the window whose workbench came last.
    chat::WorkbenchChatBridge::shared().attach(window.state.chatVM().get());
    connect(&window.shell, &DesktopShellModel::showHeroSplashChanged, this, &WindowWorkbench::installWhenReady);
    connect(&window.shell, &DesktopShellModel::showOnboardingChanged, this, &WindowWorkbench::installWhenReady);
    connect(&window.state, &DesktopState::isWorkbenchVisibleChanged, this, &WindowWorkbench::followVisibility);
    // Queued: the overlay is announced from within its own making, before it
    // is one.
    connect(window.window.contentItem(), &QQuickItem::childrenChanged, this, &WindowWorkbench::watchOverlay, Qt::QueuedConnection);
    watchOverlay();
    window.window.installEventFilter(this);
    installWhenReady();
}

// The views go first, while the controller they read still exists; the
// controller then lets go of the window seams, which only drop their
// connections.
WindowWorkbench::~WindowWorkbench()
{
    m_keepAbove.reset();
    m_shape.reset();
    m_panelWindow.reset();
    m_controller.reset();
    m_panel.reset();
}

void WindowWorkbench::installWhenReady()
{
    if (m_window.shell.showOnboarding())
        m_followsOnboarding = true;
    if (m_panelWindow || m_window.shell.showHeroSplash() || m_window.shell.showOnboarding())
        return;
    install();
}

void WindowWorkbench::install()
{
    QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kPanelQml)));
    auto* created = component.isError() ? nullptr
                                        : component.createWithInitialProperties({ { QStringLiteral("workbench"), QVariant::fromValue<QObject*>(&m_window.state) },
                                              { QStringLiteral("controller"), QVariant::fromValue<QObject*>(m_controller.get()) },
                                              { QStringLiteral("theme"), QVariant::fromValue<QObject*>(&m_theme) },
                                              { QStringLiteral("actions"), QVariant::fromValue<QObject*>(m_actions.get()) },
                                              { QStringLiteral("bar"), QVariant::fromValue<QObject*>(m_bar.get()) },
                                              { QStringLiteral("inputRow"), QVariant::fromValue<QObject*>(m_inputRow.get()) } });
    auto* panel = qobject_cast<QQuickWindow*>(created);
    if (!panel) {
        delete created;
        base::KIVLog::error("the workbench panel could not be made: " + component.errorString().toStdString(), "Kiv");
        return;
    }
    m_panelWindow.reset(panel);
    // Made before it is first shown, so it never appears unshaped.
    panel->create();
    m_panel = std::make_unique<workbench::QtWorkbenchPanelWindow>(*panel);
    m_bar->listenTo(*panel);
    m_keepAbove = PanelAboveMainWindow::create(*panel, m_window.window);
    m_controller->install(*m_panel);
    if (auto* content = panel->property("content").value<QQuickItem*>()) {
        wireDrops(*content);
        m_shape = std::make_unique<PanelShape>(*panel, *content, m_window.window);
        for (const char* shape : { "occupiedRect", "stripRect" })
            QQmlProperty(content, QString::fromLatin1(shape)).connectNotifySignal(m_shape.get(), SLOT(update()));
        m_shape->update();
        followCover(*content);
    }

    if (std::exchange(m_followsOnboarding, false))
        m_inputRow->askForKeyboard();
    if (m_window.state.isWorkbenchVisible() && !standsAside())
        m_controller->show();
}

void WindowWorkbench::followVisibility()
{
    if (!m_panelWindow || m_window.shell.showHeroSplash() || m_window.shell.showOnboarding())
        return;
    if (m_window.state.isWorkbenchVisible() && !standsAside())
        m_controller->show();
    else
        m_controller->hide();
}

// The main window's overlay, made with its first popup, holds the item of
// every popup from its opening to the end of its closing.
QQuickItem* WindowWorkbench::findOverlay() const
{
    for (auto* item : m_window.window.contentItem()->childItems())
        if (item->inherits("QQuickOverlay"))
            return item;
    return nullptr;
}

void WindowWorkbench::watchOverlay()
{
    auto* found = findOverlay();
    if (!found || found == m_overlay)
        return;
    m_overlay = found;
    connect(found, &QQuickItem::childrenChanged, this, &WindowWorkbench::followPopups);
    // A popup may have opened in it before it was watched.
    followPopups();
}

void WindowWorkbench::followPopups()
{
    const bool up = isModalPopupOpen();
    if (up == m_modalPopupUp)
        return;
    m_modalPopupUp = up;
    followVisibility();
}

// The workbench's window lies above the main one: it stands aside while a
// modal popup of the main window waits for an answer, so the popup's own
// buttons are the ones clicked. Qt's file and folder dialogs show as such a
// popup, though they do not mark it modal. A popup's item is owned by the
// popup.
bool WindowWorkbench::isModalPopupOpen() const
{
    if (!m_overlay)
        return false;
    const auto items = m_overlay->childItems();
    return std::any_of(items.begin(), items.end(), [](QQuickItem* item) {
        auto* popup = item->parent();
        return item->inherits("QQuickPopupItem") && popup
            && (popup->property("modal").toBool() || popup->inherits("QQuickFileDialogImpl") || popup->inherits("QQuickFolderDialogImpl"));
    });
}

// A modal window of its own over the main window (a widget file dialog, a
// question) waits for an answer the same way.
bool WindowWorkbench::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window.window && (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)) {
        m_mainBlocked = event->type() == QEvent::WindowBlocked;
        followVisibility();
    }
    return QObject::eventFilter(watched, event);
}

bool WindowWorkbench::standsAside() const { return m_modalPopupUp || m_mainBlocked; }

void WindowWorkbench::wireDrops(QQuickItem& content)
{
    if (auto* target = content.findChild<workbench::WorkbenchDropTarget*>(QStringLiteral("kiv.workbench.drawerDrop"))) {
        target->setAccepts([](const QMimeData& mime) {
            auto items = droppedItems(mime);
            return !items.filePaths.empty() || items.data.has_value();
        });
        target->setHandler([drop = &m_window.drawerDrop](const QMimeData& mime) { return drop->handleDrawerDrop(mime); });
    }
    if (auto* target = content.findChild<workbench::WorkbenchDropTarget*>(QStringLiteral("kiv.workbench.inputDrop"))) {
        target->setAccepts([](const QMimeData& mime) {
            return workbench::MessageInputRowDropTypes::offersAny(mime, workbench::MessageInputRowDropTypes::acceptedDropTypes());
        });
        target->setHandler([row = m_inputRow.get()](const QMimeData& mime) { return row->handleDrop(mime); });
    }
}

// The apps lay out above the docked strip, so it never lies over one of
// their controls; a bar menu reaching past the strip does not count.
void WindowWorkbench::followCover(QQuickItem& content)
{
    QQmlProperty(&content, QStringLiteral("shownTop")).connectNotifySignal(this, SLOT(publishCover()));
    QQmlProperty(&content, QStringLiteral("occupiedRect")).connectNotifySignal(this, SLOT(publishCover()));
    for (auto* window : { static_cast<QWindow*>(m_panelWindow.get()), static_cast<QWindow*>(&m_window.window) }) {
        connect(window, &QWindow::yChanged, this, &WindowWorkbench::publishCover);
        connect(window, &QWindow::heightChanged, this, &WindowWorkbench::publishCover);
        connect(window, &QWindow::visibleChanged, this, &WindowWorkbench::publishCover);
    }
    connect(m_controller.get(), &workbench::WorkbenchPanelController::isDockedChanged, this, &WindowWorkbench::publishCover);
    connect(m_controller.get(), &workbench::WorkbenchPanelController::isVisibleChanged, this, &WindowWorkbench::publishCover);
    publishCover();
}

void WindowWorkbench::publishCover()
{
    auto* content = m_panelWindow ? m_panelWindow->property("content").value<QQuickItem*>() : nullptr;
    double cover = 0;
    if (content && m_panelWindow->isVisible() && m_controller->isVisible() && m_controller->isDocked()) {
        const auto stripTop = content->property("shownTop").toDouble() - content->property("shadowRoom").toDouble();
        const auto top = m_panelWindow->y() + content->mapToScene({ 0, stripTop }).y();
        const auto& main = m_window.window;
        cover = std::clamp(double(main.y() + main.height()) - top, 0.0, double(main.height()));
    }
    m_window.state.setWorkbenchCover(std::ceil(cover));
}

void WindowWorkbench::showOnCanvas(const QString& messageId, const QString& attachmentId)
{
    const auto& messages = m_window.state.chatVM()->messages();
    auto message = std::find_if(messages.begin(), messages.end(), [&](const chat::ChatMessage& m) { return m.id.text() == messageId.toStdString(); });
    if (message == messages.end() || message->role == chat::ChatMessage::Role::user || !message->attachments)
        return;
    auto attachment = std::find_if(message->attachments->begin(), message->attachments->end(),
        [&](const chat::Attachment& a) { return a.id.text() == attachmentId.toStdString(); });
    if (attachment == message->attachments->end() || attachment->kind != chat::Attachment::Kind::image)
        return;
    auto* canvas = m_core.canvasStore.get();
    const auto title = attachment->filename;
    const auto mime = attachment->mimeType();
    if (const auto* bytes = std::get_if<chat::Attachment::Bytes>(&attachment->payload)) {
        canvas->write(title, imagePage(bytes->data, mime));
        return;
    }
    const auto path = std::get<chat::Attachment::Reference>(attachment->payload).path;
    m_work.run(
        [path, mime]() -> std::optional<std::string> {
            auto bytes = base::readFile(path);
            if (!bytes)
                return std::nullopt;
            return imagePage(*bytes, mime);
        },
        [canvas, title](const std::optional<std::string>& page) {
            if (page)
                canvas->write(title, *page);
        });
}

} // namespace kiv::desktop

#include "moc_WindowWorkbench.cpp"
