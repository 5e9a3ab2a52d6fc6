#include "KivMind/BrainVisualItem.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace kiv::mind {

using memory::BrainSim;

namespace {

constexpr int kDiscSegments = 12;
constexpr int kEdgeGroups = 7;
// How long the loop keeps its livelier rate after it starts or is touched:
// the dream breathing alone would hold the reduced rate for as long as the
// Mind shows, redrawing the whole window fifteen times a second at rest.
constexpr double kQuietSeconds = 4;

using Vertex = QSGGeometry::ColoredPoint2D;

struct Tone {
    bool dark;
    QColor of(double hue) const
    {
        return QColor::fromHsvF(static_cast<float>(std::fmod(std::max(hue, 0.0), 1.0)), dark ? 0.95f : 1.0f, dark ? 1.0f : 0.55f);
    }
};

Vertex vertex(float x, float y, const QColor& color, double opacity)
{
    const auto a = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    Vertex v;
    v.set(x, y, static_cast<uchar>(color.redF() * a * 255), static_cast<uchar>(color.greenF() * a * 255), static_cast<uchar>(color.blueF() * a * 255),
        static_cast<uchar>(a * 255));
    return v;
}

// A disc as a fan of triangles; the rim takes `rimOpacity`, so a glow fades
// out from its centre the way a radial gradient does.
void disc(std::vector<Vertex>& out, float x, float y, double radius, const QColor& color, double centreOpacity, double rimOpacity)
{
    if (radius <= 0 || centreOpacity <= 0)
        return;
    const auto r = static_cast<float>(radius);
    for (int i = 0; i < kDiscSegments; ++i) {
        const double a0 = 2 * M_PI * i / kDiscSegments;
        const double a1 = 2 * M_PI * (i + 1) / kDiscSegments;
        out.push_back(vertex(x, y, color, centreOpacity));
        out.push_back(vertex(x + r * static_cast<float>(std::cos(a0)), y + r * static_cast<float>(std::sin(a0)), color, rimOpacity));
        out.push_back(vertex(x + r * static_cast<float>(std::cos(a1)), y + r * static_cast<float>(std::sin(a1)), color, rimOpacity));
    }
}

QSGGeometryNode* coloredNode(QSGNode* parent, QSGGeometry::DrawingMode mode)
{
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(mode);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    parent->appendChildNode(node);
    return node;
}

QSGGeometryNode* lineNode(QSGNode* parent)
{
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawLines);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGFlatColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    parent->appendChildNode(node);
    return node;
}

void fill(QSGGeometryNode* node, const std::vector<Vertex>& vertices)
{
    auto* geometry = node->geometry();
    geometry->allocate(static_cast<int>(vertices.size()));
    std::copy(vertices.begin(), vertices.end(), geometry->vertexDataAsColoredPoint2D());
    node->markDirty(QSGNode::DirtyGeometry);
}

// The seven edge paths: colour, opacity dark and light, width.
struct EdgeStyle {
    double hue;
    double saturationDark;
    double saturationLight;
    double brightnessDark;
    double brightnessLight;
    double opacityDark;
    double opacityLight;
    float width;
    bool secondary;
};

constexpr std::array<EdgeStyle, kEdgeGroups> kEdgeStyles { {
    { 0, 0, 0, 0, 0, 0.1, 0.45, 0.3f, true },
    { 0.05, 0.95, 1.0, 1.0, 0.55, 0.1, 0.4, 0.45f, false },
    { 0.05, 0.95, 1.0, 1.0, 0.55, 0.22, 0.55, 0.75f, false },
    { 0.6, 0.95, 1.0, 1.0, 0.55, 0.1, 0.4, 0.45f, false },
    { 0.6, 0.95, 1.0, 1.0, 0.55, 0.22, 0.55, 0.75f, false },
    { 0.12, 0.35, 0.6, 0.95, 0.45, 0.12, 0.45, 0.55f, false },
    { 0.12, 0.35, 0.6, 0.95, 0.45, 0.28, 0.6, 0.9f, false },
} };

// Which of the seven paths an edge goes in, or none for a dormant edge left
// out (two of every three).
std::optional<int> edgeGroup(int index, const memory::NeuralEdge& edge, const BrainSim& sim, const BrainSim::Tables& tables)
{
    const double m = std::max(sim.activations[static_cast<std::size_t>(edge.a)], sim.activations[static_cast<std::size_t>(edge.b)]);
    if (index % 3 != 0 && m < 0.08)
        return std::nullopt;
    if (m <= 0.08)
        return 0;
    const int ra = tables.neurons[static_cast<std::size_t>(edge.a)].region;
    const int rb = tables.neurons[static_cast<std::size_t>(edge.b)].region;
    const bool bright = m > 0.4;
    int family = 2;
    if (ra != 8 && rb != 8 && ra <= 3 && rb <= 3)
        family = 0;
    else if (ra != 8 && rb != 8 && ra >= 4 && rb >= 4)
        family = 1;
    return 1 + family * 2 + (bright ? 1 : 0);
}

std::mt19937& random()
{
    thread_local std::mt19937 generator(std::random_device {}());
    return generator;
}

} // namespace

BrainStepWorker::BrainStepWorker(Done done)
    : m_done(std::move(done))
    , m_thread([this](std::stop_token stop) { run(stop); })
{
}

BrainStepWorker::~BrainStepWorker()
{
    m_thread.request_stop();
    m_wake.notify_all();
}

bool BrainStepWorker::offer(const memory::BrainSim& sim, const memory::BrainSimInputs& inputs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_busy)
            return false;
        m_busy = true;
        m_pending.emplace(sim, inputs);
    }
    m_wake.notify_one();
    return true;
}

bool BrainStepWorker::isBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_busy;
}

void BrainStepWorker::run(std::stop_token stop)
{
    while (true) {
        std::pair<memory::BrainSim, memory::BrainSimInputs> work;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return m_pending.has_value(); }))
                return;
            work = std::move(*m_pending);
            m_pending.reset();
        }
        BrainSim::step(work.first, work.second);
        m_done(std::move(work.first));
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
}

BrainVisualItem::BrainVisualItem(QQuickItem* parent)
    : QQuickItem(parent)
    , m_depthOrder(BrainSim::neuronCount)
    , m_lastSortYaw(std::numeric_limits<double>::infinity())
    , m_lastSortPitch(std::numeric_limits<double>::infinity())
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    std::iota(m_depthOrder.begin(), m_depthOrder.end(), 0);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BrainVisualItem::tick);
    m_worker = std::make_unique<BrainStepWorker>([self = QPointer<BrainVisualItem>(this)](memory::BrainSim sim) {
        QMetaObject::invokeMethod(
            self, [self, sim = std::move(sim)]() mutable {
                if (self)
                    self->stepArrived(std::move(sim));
            },
            Qt::QueuedConnection);
    });
}

// The worker first, so no step result arrives for an item that is going.
BrainVisualItem::~BrainVisualItem()
{
    m_worker.reset();
    QObject::disconnect(m_visibility);
    if (m_window)
        m_window->removeEventFilter(this);
}

int BrainVisualItem::intervalOfTier(int tier)
{
    switch (tier) {
    case 0:
        return 50;
    case 1:
        return 67;
    default:
        return 500;
    }
}

void BrainVisualItem::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    updateRunning();
}

void BrainVisualItem::setThemeMode(const QString& mode)
{
    if (m_themeMode == mode)
        return;
    m_themeMode = mode;
    Q_EMIT themeChanged();
    update();
}

void BrainVisualItem::setSecondaryColor(const QColor& color)
{
    if (m_secondary == color)
        return;
    m_secondary = color;
    Q_EMIT themeChanged();
    update();
}

void BrainVisualItem::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
    chooseTier();
}

void BrainVisualItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        followWindow(value.window);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

void BrainVisualItem::followWindow(QQuickWindow* window)
{
    QObject::disconnect(m_visibility);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    m_visibility = connect(window, &QWindow::visibilityChanged, this, [this] { updateRunning(); });
    // A window is exposed after it becomes visible, and loses exposure
    // without changing its visibility when it is covered or unmapped.
    window->installEventFilter(this);
}

bool BrainVisualItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        QMetaObject::invokeMethod(this, &BrainVisualItem::updateRunning, Qt::QueuedConnection);
    return QQuickItem::eventFilter(watched, event);
}

bool BrainVisualItem::windowOnScreen() const
{
    if (!m_window || !m_window->isVisible() || !m_window->isExposed())
        return false;
    const auto visibility = m_window->visibility();
    return visibility != QWindow::Minimized && visibility != QWindow::Hidden;
}

bool BrainVisualItem::shouldRun() const { return m_active && isVisible() && windowOnScreen(); }

void BrainVisualItem::updateRunning()
{
    if (const bool shown = windowOnScreen(); shown != m_windowShown) {
        m_windowShown = shown;
        Q_EMIT windowShownChanged();
    }
    const bool was = m_timer.isActive();
    if (shouldRun()) {
        if (!was) {
            stir();
            m_timer.start(intervalOfTier(m_tier));
            Q_EMIT runningChanged();
        }
        return;
    }
    if (was) {
        m_timer.stop();
        Q_EMIT runningChanged();
    }
}

memory::BrainView BrainVisualItem::view(double width, double height) const
{
    return { 0.06 * m_autoRotation + m_rotationY, m_rotationX, m_zoom, width, height };
}

// The dream breathing: in silence the levels follow a slow idle wave, so the
// picture stays gently alive without any sound source.
void BrainVisualItem::breathe()
{
    const double t = m_time;
    const double idle = std::min(0.13 * (0.5 + 0.5 * std::sin(1.05 * t)) + 0.02 * (0.5 + 0.5 * std::sin(4.2 * t)), 0.18);
    m_dreamLevel = 0.1 * idle + 0.9 * m_dreamLevel;
    auto floor = [&](double phase) { return m_dreamLevel * (0.45 + 0.55 * (0.5 + 0.5 * std::sin(1.05 * t + phase))); };
    m_bass = 0.12 * floor(0) + 0.88 * m_bass;
    m_mid = 0.15 * floor(1.6) + 0.85 * m_mid;
    m_high = 0.18 * floor(3.0) + 0.82 * m_high;
    m_presence = 0.14 * floor(4.2) + 0.86 * m_presence;
    m_smoothAudio = 0.15 * m_dreamLevel + 0.85 * m_smoothAudio;
}

void BrainVisualItem::turn()
{
    if (m_dragging) {
        m_momentumY = 0;
        return;
    }
    if (std::abs(m_momentumY) > 0.0005) {
        stir();
        m_rotationY += m_momentumY;
        m_momentumY *= 0.96;
        Q_EMIT turned();
        return;
    }
    m_autoRotation += 0.018;
}

void BrainVisualItem::sortByDepth()
{
    const auto current = view(m_viewWidth, m_viewHeight);
    if (std::abs(current.yaw - m_lastSortYaw) <= kSortThreshold && std::abs(current.pitch - m_lastSortPitch) <= kSortThreshold)
        return;
    const auto& neurons = BrainSim::tables().neurons;
    std::array<float, BrainSim::neuronCount> depth {};
    for (int i = 0; i < BrainSim::neuronCount; ++i)
        depth[static_cast<std::size_t>(i)] = memory::project(neurons[static_cast<std::size_t>(i)].pos, current).depth;
    std::iota(m_depthOrder.begin(), m_depthOrder.end(), 0);
    std::ranges::stable_sort(m_depthOrder, {}, [&](int i) { return depth[static_cast<std::size_t>(i)]; });
    m_lastSortYaw = current.yaw;
    m_lastSortPitch = current.pitch;
}

void BrainVisualItem::chooseTier()
{
    const double quiet = m_sinceStirred.isValid() ? static_cast<double>(m_sinceStirred.elapsed()) / 1000 : std::numeric_limits<double>::infinity();
    const int base = m_smoothAudio > 0.08 ? 0 : m_smoothAudio > 0.02 ? 1 : 2;
    // A touch or a start shows at once at the reduced rate or better.
    int tier = quiet > kQuietSeconds ? 2 : m_dreamLevel > 0.02 ? 1 : std::min(base, 1);
    if (m_reduceMotion)
        tier = 2;
    if (tier == m_tier)
        return;
    m_tier = tier;
    Q_EMIT renderTierChanged();
    if (m_timer.isActive())
        m_timer.setInterval(intervalOfTier(m_tier));
}

void BrainVisualItem::tick()
{
    m_time += kTick;
    breathe();
    turn();
    sortByDepth();
    // A step still running when the next tick comes is not waited for: this
    // tick draws the last finished state and asks for no second step.
    m_worker->offer(m_brain, { m_smoothAudio, m_bass, m_mid, m_high, m_presence, m_time });
    chooseTier();
    ++m_frames;
    Q_EMIT frameCountChanged();
    update();
}

void BrainVisualItem::stepArrived(memory::BrainSim sim)
{
    m_brain = std::move(sim);
    if (m_dreamLevel > 0.03) {
        if (++m_dreamScatterTick % 8 == 0) {
            const auto& regions = BrainSim::tables().regionNeuronIndices;
            std::uniform_real_distribution<double> kick(0.04, 0.32 + 1.5 * m_dreamLevel);
            for (const auto& [region, members] : regions) {
                std::uniform_int_distribution<std::size_t> pick(0, members.size() - 1);
                for (int twice = 0; twice < 2; ++twice) {
                    auto& a = m_brain.activations[static_cast<std::size_t>(members[pick(random())])];
                    a = std::min(a + kick(random()), 1.0);
                }
            }
        }
    } else {
        m_dreamScatterTick = 0;
    }
    update();
}

void BrainVisualItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() > 0 && newGeometry.height() > 0) {
        m_viewWidth = newGeometry.width();
        m_viewHeight = newGeometry.height();
    }
    update();
}

void BrainVisualItem::stir()
{
    m_sinceStirred.start();
    chooseTier();
}

void BrainVisualItem::fireBurst(double x, double y)
{
    stir();
    memory::fireBurst(m_brain, x, y, view(m_viewWidth, m_viewHeight));
    ++m_bursts;
    Q_EMIT burst(x, y);
    update();
}

void BrainVisualItem::mousePressEvent(QMouseEvent* event)
{
    m_dragOrigin = event->position();
    m_didDrag = false;
    m_lastVelocityX = 0;
    m_dragClock.start();
    m_lastDragNanos = 0;
    m_lastDragX = event->position().x();
    m_dragStartYaw = m_rotationY;
    m_dragStartPitch = m_rotationX;
    stir();
    event->accept();
}

void BrainVisualItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragOrigin)
        return;
    const auto at = event->position();
    const double dx = at.x() - m_dragOrigin->x();
    const double dy = at.y() - m_dragOrigin->y();
    if (std::abs(dx) > kTapSlop || std::abs(dy) > kTapSlop)
        m_didDrag = true;
    const auto now = m_dragClock.nsecsElapsed();
    const double elapsed = static_cast<double>(now - m_lastDragNanos) / 1e9;
    if (elapsed > 0.001)
        m_lastVelocityX = (at.x() - m_lastDragX) / elapsed * 0.001;
    m_lastDragNanos = now;
    m_lastDragX = at.x();
    m_dragging = true;
    m_rotationY = m_dragStartYaw - kDragYaw * dx;
    m_rotationX = std::clamp(m_dragStartPitch - kDragPitch * dy, -kPitchLimit, kPitchLimit);
    Q_EMIT turned();
    update();
}

void BrainVisualItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_didDrag) {
        m_dragging = false;
        m_momentumY = kMomentumPerVelocity * m_lastVelocityX;
    } else if (m_dragOrigin) {
        fireBurst(event->position().x(), event->position().y());
    }
    m_dragOrigin.reset();
    m_didDrag = false;
}

void BrainVisualItem::hoverMoveEvent(QHoverEvent* event) { m_mouseLocation = event->position(); }

void BrainVisualItem::hoverLeaveEvent(QHoverEvent*) { m_mouseLocation.reset(); }

QSGNode* BrainVisualItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* root = old;
    if (!root) {
        root = new QSGNode;
        for (int group = 0; group < kEdgeGroups; ++group)
            lineNode(root);
        coloredNode(root, QSGGeometry::DrawLines);
        coloredNode(root, QSGGeometry::DrawTriangles);
        coloredNode(root, QSGGeometry::DrawTriangles);
    }
    const double w = width();
    const double h = height();
    const Tone tone { m_themeMode != "white" };
    const auto& tables = BrainSim::tables();
    const auto current = view(w, h);
    std::array<memory::Projected, BrainSim::neuronCount> projected {};
    for (int i = 0; i < BrainSim::neuronCount; ++i)
        projected[static_cast<std::size_t>(i)] = memory::project(tables.neurons[static_cast<std::size_t>(i)].pos, current);

    std::array<std::vector<QSGGeometry::Point2D>, kEdgeGroups> paths;
    for (int e = 0; e < static_cast<int>(tables.edges.size()); ++e) {
        const auto& edge = tables.edges[static_cast<std::size_t>(e)];
        auto group = edgeGroup(e, edge, m_brain, tables);
        if (!group)
            continue;
        const auto& a = projected[static_cast<std::size_t>(edge.a)];
        const auto& b = projected[static_cast<std::size_t>(edge.b)];
        QSGGeometry::Point2D pa, pb;
        pa.set(a.x, a.y);
        pb.set(b.x, b.y);
        paths[static_cast<std::size_t>(*group)].push_back(pa);
        paths[static_cast<std::size_t>(*group)].push_back(pb);
    }
    auto* child = static_cast<QSGGeometryNode*>(root->firstChild());
    for (int group = 0; group < kEdgeGroups; ++group, child = static_cast<QSGGeometryNode*>(child->nextSibling())) {
        const auto& style = kEdgeStyles[static_cast<std::size_t>(group)];
        QColor colour = style.secondary ? m_secondary
                                        : QColor::fromHsvF(static_cast<float>(style.hue), static_cast<float>(tone.dark ? style.saturationDark : style.saturationLight),
                                            static_cast<float>(tone.dark ? style.brightnessDark : style.brightnessLight));
        colour.setAlphaF(static_cast<float>(tone.dark ? style.opacityDark : style.opacityLight));
        auto* material = static_cast<QSGFlatColorMaterial*>(child->material());
        if (material->color() != colour) {
            material->setColor(colour);
            child->markDirty(QSGNode::DirtyMaterial);
        }
        auto* geometry = child->geometry();
        geometry->setLineWidth(group == 0 && !tone.dark ? 0.4f : style.width);
        const auto& points = paths[static_cast<std::size_t>(group)];
        geometry->allocate(static_cast<int>(points.size()));
        std::copy(points.begin(), points.end(), geometry->vertexDataAsPoint2D());
        child->markDirty(QSGNode::DirtyGeometry);
    }

    auto* trailNode = child;
    auto* signalNode = static_cast<QSGGeometryNode*>(trailNode->nextSibling());
    auto* neuronNode = static_cast<QSGGeometryNode*>(signalNode->nextSibling());
    std::vector<Vertex> trails;
    std::vector<Vertex> signals;
    for (int s = 0; s < m_brain.signalCount; ++s) {
        const auto& signal = m_brain.signals[static_cast<std::size_t>(s)];
        const auto& edge = tables.edges[static_cast<std::size_t>(signal.edgeIdx)];
        const auto& pa = projected[static_cast<std::size_t>(edge.a)];
        const auto& pb = projected[static_cast<std::size_t>(edge.b)];
        const double u = signal.forward ? signal.progress : 1 - signal.progress;
        const auto px = static_cast<float>(pa.x + (pb.x - pa.x) * u);
        const auto py = static_cast<float>(pa.y + (pb.y - pa.y) * u);
        const double ds = ((pa.depth + (pb.depth - pa.depth) * u) + 1) * 0.5 + 0.5;
        const double strength = signal.strength;
        const auto colour = tone.of(signal.freqHue);
        const double k1 = signal.isBridge ? 10 : 7, k2 = signal.isBridge ? 5 : 3.5, k3 = signal.isBridge ? 2.5 : 2;
        disc(signals, px, py, (0.5 * m_zoom + 0.5) * (k1 * ds + k2 * ds * strength * 2), colour, 0.5 * strength, 0);
        disc(signals, px, py, k3 * ds * strength, colour, std::min(1.1 * strength, 1.0), std::min(1.1 * strength, 1.0));
        const double back = std::max(u - 0.15 * strength, 0.0);
        trails.push_back(vertex(static_cast<float>(pa.x + (pb.x - pa.x) * back), static_cast<float>(pa.y + (pb.y - pa.y) * back), colour, 0.4 * strength));
        trails.push_back(vertex(px, py, colour, 0.4 * strength));
    }
    trailNode->geometry()->setLineWidth(1.5f);
    fill(trailNode, trails);
    fill(signalNode, signals);

    std::vector<Vertex> neurons;
    neurons.reserve(BrainSim::neuronCount * kDiscSegments * 9);
    const double g = 0.5 + 0.5 * m_zoom;
    for (int i : m_depthOrder) {
        const auto index = static_cast<std::size_t>(i);
        const auto& at = projected[index];
        const double activation = m_brain.activations[index];
        const double a = std::min(activation, 0.65);
        const double ds = (at.depth + 1) * 0.5 + 0.5;
        const double base = (tables.neurons[index].connCount / 12.0 * 1.2 + 0.8) * ds;
        const double r = (0.15 * m_smoothAudio + 0.5 * a + 1) * base;
        const auto colour = tone.of(m_brain.colorHues[index]);
        if (a > 0.08) {
            disc(neurons, at.x, at.y, ((6 * a + 8) * ds + 3 * r) * g, colour, a * (tone.dark ? 0.35 : 0.55), 0);
            if (a > 0.2)
                disc(neurons, at.x, at.y, ((3 * a + 3) * ds + 1.8 * r) * g, colour, 0.55 * a, 0);
            const double core = std::min(0.7 * a + 0.3, 1.0);
            disc(neurons, at.x, at.y, r, colour, core, core);
            if (activation > 0.65 && tables.neurons[index].region != 8)
                disc(neurons, at.x, at.y, 0.35 * r, m_secondary, (activation - 0.65) * 0.9, (activation - 0.65) * 0.9);
        } else {
            disc(neurons, at.x, at.y, (2.4 * r + 4 * ds) * g, colour, tone.dark ? 0.22 : 0.3, 0);
            const double core = std::min(0.3 * (at.depth + 1) + (tone.dark ? 0.45 : 0.65), 1.0);
            disc(neurons, at.x, at.y, r, colour, core, core);
        }
    }
    fill(neuronNode, neurons);
    return root;
}

} // namespace kiv::mind
