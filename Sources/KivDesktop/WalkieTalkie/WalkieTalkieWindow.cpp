#include "KivDesktop/WalkieTalkie/WalkieTalkieWindow.h"

#include "KivDesktop/WalkieTalkie/WalkieTalkieFrame.h"
#include "KivDesktop/Workbench/PanelShape.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>

#include <cmath>
#include <vector>

namespace kiv::desktop {

namespace {

namespace frame_rules = walkie_talkie_frame;

std::optional<QRect> mainVisibleArea()
{
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

std::vector<QRect> visibleAreas()
{
    std::vector<QRect> areas;
    for (auto* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return areas;
}

} // namespace

WalkieTalkieWindow::WalkieTalkieWindow(std::unique_ptr<QQuickWindow> window, defaults::UserDefaults settings, Scheduler& scheduler)
    : m_window(std::move(window))
    , m_settings(std::move(settings))
    , m_scheduler(scheduler)
{
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setMinimumSize(QSize(frame_rules::kMinimumWidth, frame_rules::kMinimumHeight));
    m_window->setMaximumSize(QSize(frame_rules::kMaximumWidth, frame_rules::kMaximumHeight));
    m_window->setGeometry(frame_rules::initialFrame(m_settings.dictionaryForKey(kFrameKey), mainVisibleArea()));
    for (auto changed : { &QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged })
        connect(m_window.get(), changed, this, &WalkieTalkieWindow::scheduleFrameSave);
    // A hidden window is shaped as it shows; asking sooner would make its
    // X window before the program's first frame.
    for (auto changed : { &QWindow::widthChanged, &QWindow::heightChanged })
        connect(m_window.get(), changed, this, [this] {
            if (m_window->isVisible())
                shapeForScreen();
        });
}

// The animation targets the window: it goes first.
WalkieTalkieWindow::~WalkieTalkieWindow()
{
    m_fade.reset();
    m_pendingFrameSave.cancel();
}

QRect WalkieTalkieWindow::frame() const
{
    return m_window->geometry();
}

void WalkieTalkieWindow::scheduleFrameSave()
{
    QPointer<WalkieTalkieWindow> self(this);
    m_pendingFrameSave = m_scheduler.schedule(kSaveDelay, [self, frame = frame()] {
        if (self)
            (void)self->m_settings.setObject(kFrameKey, frame_rules::dictionary(frame));
    });
}

// Without a compositor the transparent corners around the rounded card
// would show black over whatever lies under them: the window is then only
// the card. Asked again at each show, so a compositor started or ended since
// is followed.
void WalkieTalkieWindow::shapeForScreen()
{
    if (compositorRuns(*m_window)) {
        m_window->setMask(QRegion());
        return;
    }
    auto* backdrop = m_window->findChild<QQuickItem*>(QStringLiteral("kiv.walkieTalkie.backdrop"));
    const int radius = backdrop ? static_cast<int>(std::floor(backdrop->property("radius").toDouble())) : 0;
    m_window->setMask(roundedRegion(QRect(QPoint(0, 0), m_window->size()), radius));
}

void WalkieTalkieWindow::recenterIfOffscreen()
{
    if (auto moved = frame_rules::recentered(frame(), visibleAreas(), mainVisibleArea()))
        m_window->setGeometry(*moved);
}

void WalkieTalkieWindow::fadeIn()
{
    m_window->setOpacity(0);
    shapeForScreen();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    fadeTo(1, false);
}

void WalkieTalkieWindow::fadeOut()
{
    fadeTo(0, true);
}

void WalkieTalkieWindow::fadeTo(double opacity, bool hideAtEnd)
{
    // A fade that is cut off by the next one never hides the window.
    m_fade = std::make_unique<QPropertyAnimation>(m_window.get(), "opacity");
    m_fade->setDuration(static_cast<int>(kFade.count()));
    m_fade->setStartValue(m_window->opacity());
    m_fade->setEndValue(opacity);
    if (hideAtEnd)
        connect(m_fade.get(), &QPropertyAnimation::finished, m_window.get(), &QWindow::hide);
    m_fade->start();
}

} // namespace kiv::desktop

#include "moc_WalkieTalkieWindow.cpp"
