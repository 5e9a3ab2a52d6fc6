/*
 * Paints the code cloud as a Qt Quick item and passes drags to its viewing angles. Setting the
 * forging object builds and mounts a cloud, whose change callback and a frame timer both request
 * repaints, while a second timer refreshes the readout. Each paint takes one time from the view
 * and derives all motion from it, so the layers of a frame agree. Particles and links come first,
 * then the text lines, and the darkening vignette last.
 */
#include "KivDesktop/Forging/CodeCloudItem.h"

#include "KivDesktop/Forging/CodeCloud.h"
#include "KivDesktop/Forging/ForgingView.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::desktop::forging {

namespace {

constexpr double kPitchLimit = 1.047;

struct Projected {
    QPointF point;
    double size { 1 };
    double alpha { 1 };
    double depth { 0 };
};

// Turns a point about the vertical axis by theta, tilts it by phi, then applies perspective around
// (cx, cy). At zero angles a larger z is nearer to the viewer.
struct Projection {
    double cx;
    double cy;
    double scale;
    double theta;
    double phi;

    Projected operator()(double qx, double qy, double qz) const
    {
        double xr = qx * std::cos(theta) + qz * std::sin(theta);
        double zr = qz * std::cos(theta) - qx * std::sin(theta);
        // The floor of 0.4 keeps points at or behind the viewer from dividing by zero or flipping
        // over.
        double depth = std::max(2.4 - (zr * std::cos(phi) + qy * std::sin(phi)), 0.4);
        double yr = qy * std::cos(phi) - zr * std::sin(phi);
        double k = 1.6 / depth;
        double nd = (depth - 1.4) * 0.5;
        // The origin has depth 2.4, so nd is 0.5, size 0.725 and alpha 0.64. Near points can
        // exceed 1 in both, so alpha must be clamped before it becomes a colour. Screen y grows
        // downward, hence the minus.
        return { QPointF(cx + xr * k * scale, cy - yr * k * scale), std::max(1 - 0.55 * nd, 0.35), std::max(1 - 0.72 * nd, 0.18), nd };
    }
};

QColor qcolor(const Rgba& rgba, double opacity)
{
    // The opacity argument replaces rgba.alpha. It is clamped because fromRgbF rejects an alpha
    // outside 0 to 1.
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue), float(std::clamp(opacity, 0.0, 1.0)));
}

double secondsSinceReference(Clock::TimePoint now)
{
    return std::chrono::duration<double>(now.time_since_epoch()).count();
}

} // namespace

// Sets up both timers without starting them; setForging does that once there is a cloud.
CodeCloudItem::CodeCloudItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_frames.setInterval(kFrameInterval);
    connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
    m_readout.setInterval(kReadoutInterval);
    connect(&m_readout, &QTimer::timeout, this, &CodeCloudItem::readoutChanged);
}

CodeCloudItem::~CodeCloudItem()
{
    if (m_cloud)
        m_cloud->unmount();
}

// The old cloud is unmounted and destroyed before a new one is made. An object that is not a
// ForgingView, or null, leaves the item without a cloud, which the getters, drag and paint all
// allow for.
void CodeCloudItem::setForging(QObject* forging)
{
    if (forging == m_forging)
        return;
    if (m_cloud)
        m_cloud->unmount();
    m_cloud.reset();
    m_forging = forging;
    if (auto* view = qobject_cast<ForgingView*>(forging)) {
        m_cloud = view->makeCloud([this] {
            Q_EMIT cloudChanged();
            update();
        });
        // mount reports a change at once, so m_forging and m_cloud are already set when listeners
        // of cloudChanged read the stage and readout.
        m_cloud->mount();
        m_frames.start();
        m_readout.start();
    }
    Q_EMIT forgingChanged();
}

QString CodeCloudItem::stageChip() const
{
    return m_cloud ? QString::fromStdString(m_cloud->stageChip()) : QString();
}

QString CodeCloudItem::readout() const
{
    auto* view = qobject_cast<ForgingView*>(m_forging);
    return m_cloud && view ? QString::fromStdString(m_cloud->readout(view->now())) : QString();
}

QString CodeCloudItem::tooltip() const
{
    return QString::fromUtf8(CodeCloud::kTooltip);
}

QColor CodeCloudItem::tint() const
{
    return m_cloud ? qcolor(m_cloud->backgroundTint(), m_cloud->backgroundTint().alpha) : QColor(Qt::transparent);
}

int CodeCloudItem::lineCount() const
{
    return m_cloud ? int(m_cloud->lines().size()) : 0;
}

// Takes the total translation since the drag began, not a step, and adds it to the angles saved on
// the first call. 200 units sideways add a quarter turn; 100 down add about 0.52 radians of pitch,
// held within the limit.
void CodeCloudItem::drag(double translationX, double translationY)
{
    if (!m_cloud)
        return;
    if (!m_dragStart)
        m_dragStart = std::pair(m_cloud->yaw, m_cloud->pitch);
    m_cloud->yaw = m_dragStart->first + translationX / 400 * std::numbers::pi;
    m_cloud->pitch = std::clamp(m_dragStart->second + translationY / 600 * std::numbers::pi, -kPitchLimit, kPitchLimit);
    update();
}

void CodeCloudItem::endDrag()
{
    // Without this the next drag would start from the old angles and the cloud would jump.
    m_dragStart.reset();
}

// Light adds up, as the field's glow wants: every layer is drawn with the
// additive mode over the backdrop the view lays below.
void CodeCloudItem::paint(QPainter* painter)
{
    auto* view = qobject_cast<ForgingView*>(m_forging);
    if (!m_cloud || !view)
        return;
    auto now = view->now();
    double w = width();
    double h = height();
    double t = secondsSinceReference(now);
    // The 0.1 * t term turns the cloud by itself, one full turn in about 63 seconds, on top of the
    // dragged yaw.
    Projection project { 0.5 * w, 0.46 * h, 0.55 * std::min(w, h), m_cloud->yaw + 0.1 * t, m_cloud->pitch };
    double fold = m_cloud->foldDepth(now);
    painter->setCompositionMode(QPainter::CompositionMode_Plus);
    painter->setPen(Qt::NoPen);

    if (w > 0 && h > 0) {
        const auto& seeds = particleSeeds();
        auto eased = m_cloud->easedResolveProgress(now);
        const auto& targets = m_cloud->targetPositions();
        std::vector<Projected> points;
        points.reserve(seeds.size());
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            const auto& seed = seeds[i];
            double p = seed.driftPhase;
            double a = seed.driftAmp;
            // Each seed's own phase shifts its slow drift, so the particles do not sway in step.
            // The fold is subtracted from z before the rotation.
            auto projected = project(seed.x + a * std::sin(0.13 * t + p), seed.y + a * std::cos(1.3 * p + 0.11 * t),
                seed.z - fold + 0.05 * std::sin(0.7 * p + 0.06 * t));
            projected.alpha *= seed.alpha;
            if (eased) {
                QPointF target(0.5 * w, 0.5 * h);
                // The modulo spreads the seeds over the targets even when the two counts differ;
                // without targets every particle heads for the centre.
                if (!targets.empty())
                    target += QPointF(targets[i % targets.size()].x, targets[i % targets.size()].y);
                projected.point = projected.point * (1 - *eased) + target * *eased;
                // Dim particles brighten to at least 0.5 so the symbol is legible: an alpha of 0.2
                // is 0.35 halfway and 0.5 at the end.
                projected.alpha = projected.alpha * (1 - *eased) + std::max(projected.alpha, 0.5) * *eased;
            }
            points.push_back(projected);
        }
        // Links fade out as the particles gather, and below 0.03 the whole pass is skipped.
        double linkFade = eased ? 1 - *eased : 1;
        if (linkFade > 0.03) {
            QPainterPath links;
            for (std::size_t i = 0; i < seeds.size(); ++i) {
                if (points[i].alpha <= 0.12)
                    continue;
                for (auto j : seeds[i].links) {
                    // Drawing only towards a higher index means a pair that lists each other is
                    // drawn once; twice would double its light in additive mode.
                    if (j <= i || j >= points.size() || points[j].alpha <= 0.12)
                        continue;
                    links.moveTo(points[i].point);
                    links.lineTo(points[j].point);
                    // A dot runs from i to j about every 3.1 seconds. The index term staggers the
                    // start: i = 2 and j = 5 give 61, an offset of 0.61. The sine dims it near
                    // both ends.
                    double pulse = std::fmod(double((13 * i + 7 * j) % 100) / 100 + 0.32 * t, 1.0);
                    double s = std::sin(std::numbers::pi * pulse);
                    if (s > 0.18) {
                        auto at = points[i].point + (points[j].point - points[i].point) * pulse;
                        double strength = s * std::min(points[i].alpha, points[j].alpha) * linkFade;
                        painter->setBrush(qcolor(seeds[i].color, 0.95 * strength));
                        painter->drawEllipse(at, 1.7, 1.7);
                    }
                }
            }
            painter->strokePath(links, QPen(QColor::fromRgbF(0.62f, 0.80f, 1.0f, float(0.085 * linkFade)), 0.7));
        }
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            if (points[i].alpha <= 0.02)
                continue;
            double r = std::max(points[i].size, 0.45) * seeds[i].radius;
            painter->setBrush(qcolor(seeds[i].color, points[i].alpha));
            painter->drawEllipse(points[i].point, r, r);
            if (seeds[i].isStar && points[i].alpha > 0.45) {
                painter->setBrush(QColor::fromRgbF(1, 1, 1, float(std::min(0.85 * points[i].alpha, 1.0))));
                painter->drawEllipse(points[i].point, 0.45 * r, 0.45 * r);
            }
        }
    }

    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    painter->setFont(font);
    QFontMetricsF metrics(font);
    const auto& lines = m_cloud->lines();
    // Lines are stored in arrival order, so skipping from the front keeps the newest ones.
    auto first = lines.size() > kMaxDrawnLines ? lines.size() - kMaxDrawnLines : 0;
    for (auto index = first; index < lines.size(); ++index) {
        const auto& line = lines[index];
        double p = line.driftPhase;
        auto projected = project(line.x + 0.022 * std::sin(0.14 * t + p), line.y + 0.014 * std::cos(1.3 * p + 0.11 * t),
            line.z - fold + 0.035 * std::sin(0.7 * p + 0.08 * t));
        double age = std::chrono::duration<double>(now - line.bornAt).count();
        // A line grows from 0.85 to full size in its first quarter second, while fadeIn takes 0.18
        // seconds.
        double pop = age < 0 ? 0.85 : 0.85 + 0.15 * std::min(4 * age, 1.0);
        double fadeIn = std::clamp(age / 0.18, 0.0, 1.0);
        auto text = QString::fromStdString(line.text);
        // Reveals one character per 6 ms of age, about 50 after 0.3 seconds, and never fewer than
        // one.
        auto shown = std::max<qsizetype>(qsizetype(std::max(age, 0.0) * 1000 / 6), 1);
        if (shown < text.size())
            text = text.left(shown);
        // Depth shows as a dimmer, smaller line in place of a blur.
        double depthDim = 1 - std::min(std::max(projected.depth, 0.0), 1.0) * 0.35;
        // Opacity, transform and pen are set per line; without save and restore they would carry
        // over into the next line and the vignette.
        painter->save();
        painter->setOpacity(fadeIn * projected.alpha * depthDim);
        painter->translate(projected.point);
        painter->scale(pop * projected.size, pop * projected.size);
        // Measured on the revealed part, so the text stays centred on its point while it grows.
        auto box = metrics.boundingRect(QRectF(0, 0, 600, 40), Qt::TextSingleLine, text);
        painter->setPen(qcolor(color(line.category), 0.92));
        painter->drawText(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), Qt::TextSingleLine, text);
        painter->restore();
    }
    // Must come last, as it leaves additive mode and darkens what is already painted. It uses
    // m_cloud unchecked, relying on the test at the top of paint.
    paintVignette(painter, now);
}

// The edges darkened, and at the end of a landing everything fading to black.
void CodeCloudItem::paintVignette(QPainter* painter, Clock::TimePoint now) const
{
    double w = width();
    double h = height();
    // An item with no size would make outer 0 and the colour stop below a division by zero.
    if (w <= 0 || h <= 0)
        return;
    // Adding black changes nothing in additive mode, so darkening needs the normal source-over
    // mode.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    double outer = 0.78 * std::max(w, h);
    QRadialGradient vignette(QPointF(w / 2, h / 2), outer);
    vignette.setColorAt(0, QColor(0, 0, 0, 0));
    // The centre stays clear up to this stop. For 800 x 600, outer is 624 and the stop is 210 /
    // 624, about 0.34.
    vignette.setColorAt(std::clamp(0.35 * std::min(w, h) / outer, 0.0, 1.0), QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.55f));
    painter->fillRect(QRectF(0, 0, w, h), vignette);
    // The cover grows with the fade but stops at 0.85 opacity, so a faint image remains until the
    // forge is reset.
    if (auto fade = m_cloud->fadeOut(now); fade > 0)
        painter->fillRect(QRectF(0, 0, w, h), QColor::fromRgbF(0, 0, 0, float(std::min(0.85 * fade, 1.0))));
}

} // namespace kiv::desktop::forging
