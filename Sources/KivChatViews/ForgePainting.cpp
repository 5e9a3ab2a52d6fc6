/*
 * Paints the moving pictures of the live status strip and the pipeline card. No item runs an
 * animation of its own: a paint computes positions, sizes and opacities afresh from the time
 * property, and a property change merely asks for a repaint. Randomness enters only when the
 * particle tables are made, so the same time gives the same frame again. The stage picture also
 * remembers when its ripple bursts began; setRippleSeed adds to that list and setTime prunes it.
 */
#include "KivChatViews/ForgePainting.h"

#include "KivTheme/LayoutKit.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::chat {

namespace {

constexpr double kPi = std::numbers::pi;

double uniform(std::mt19937& engine, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(engine);
}

// Multiplies the colour's own alpha instead of replacing it, so an accent that is already
// translucent stays in proportion.
QColor withAlpha(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return colour;
}

// Leaves the painter with no pen and a solid brush; code that strokes outlines afterwards must set
// both again.
void fillDisc(QPainter& painter, QPointF centre, double radius, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

QPen strokePen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen pen(colour, width);
    pen.setCapStyle(cap);
    return pen;
}

} // namespace

// The braces fill Particle by position, so the values must follow the order of its fields. Seeds
// and drift amplitudes are shares of the item's width and height, and speeds are radians per
// second.
Particle Particle::random(std::mt19937& engine)
{
    return { uniform(engine, 0.05, 0.95), uniform(engine, 0.10, 0.90), uniform(engine, 0.12, 0.42),
        uniform(engine, 0.10, 0.36), uniform(engine, 0.04, 0.14), uniform(engine, 0.04, 0.12), uniform(engine, 0.7, 2.4),
        uniform(engine, 0.6, 1.6), uniform(engine, 0, 2 * kPi), uniform(engine, 0.45, 0.92), uniform(engine, 0, 1) };
}

// With an even roll from 0 to 1 the shares are 42% cyan, 38% violet, 12% near white and 8% accent.
QColor particleColor(double colorRoll, const QColor& accent)
{
    if (colorRoll < 0.42)
        return QColor::fromRgbF(0.42F, 0.86F, 0.98F);
    if (colorRoll < 0.80)
        return QColor::fromRgbF(0.66F, 0.56F, 0.96F);
    if (colorRoll < 0.92)
        return QColor::fromRgbF(0.93F, 0.96F, 1.00F);
    return accent;
}

ParticleField::ParticleField(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    std::mt19937 engine(std::random_device {}());
    for (int i = 0; i < kParticles; ++i)
        m_particles.push_back(Particle::random(engine));
    // Properties declared with MEMBER have no setter that could call update; the notify signal
    // sent on a change does it instead.
    for (auto changed : { &ParticleField::accentChanged, &ParticleField::timeChanged })
        connect(this, changed, this, [this] { update(); });
}

void ParticleField::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient backdrop(0, 0, w, h);
    backdrop.setColorAt(0, QColor::fromRgbF(0.04F, 0.05F, 0.10F));
    backdrop.setColorAt(1, QColor::fromRgbF(0.06F, 0.04F, 0.12F));
    painter->fillRect(boundingRect(), backdrop);
    painter->fillRect(boundingRect(), QColor::fromRgbF(0, 0, 0, 0.04F));
    const double t = m_time;
    for (const auto& p : m_particles) {
        // The particle swings around its seed: with seedX 0.5, driftAmpX 0.1 and a width of 200, x
        // stays between 80 and 120.
        const double x = (p.seedX + std::sin(p.driftSpeedX * t + p.phase) * p.driftAmpX) * w;
        const double y = (p.seedY + std::cos(1.3 * p.phase + p.driftSpeedY * t) * p.driftAmpY) * h;
        const double r = p.baseRadius * (1 + 0.2 * std::sin(0.7 * p.pulseSpeed * t + p.phase));
        // The inner term runs from 0 to 1, so alpha moves between 45% and 100% of baseAlpha and a
        // particle never goes out entirely.
        const double a = p.baseAlpha * (0.45 + 0.55 * (0.5 + 0.5 * std::sin(p.pulseSpeed * t + p.phase)));
        auto colour = particleColor(p.colorRoll, m_accent);
        // The wide, faint halo goes first so that the core lies on top of it.
        fillDisc(*painter, { x, y }, 2.4 * r, withAlpha(colour, a * 0.18));
        fillDisc(*painter, { x, y }, r, withAlpha(colour, a));
    }
}

const std::vector<ParticleCurrent::Mote>& ParticleCurrent::motes()
{
    // A local static is built on the first call, by one thread only, and its random values then
    // last as long as the program.
    static const std::vector<Mote> table = [] {
        std::mt19937 engine(std::random_device {}());
        std::vector<Mote> made;
        for (int i = 0; i < kMotes; ++i) {
            Mote mote { uniform(engine, 0.06, 0.18), std::uniform_real_distribution<double>(0, 1)(engine),
                uniform(engine, 0.6, 1.6), uniform(engine, 0.04, 0.14), uniform(engine, 0.8, 2.0),
                uniform(engine, 0.5, 0.95), {} };
            auto roll = uniform(engine, 0, 1);
            mote.tint = roll < 0.5 ? QColor::fromRgbF(0.42F, 0.86F, 0.98F)
                : roll < 0.85      ? QColor::fromRgbF(0.66F, 0.56F, 0.96F)
                                   : QColor::fromRgbF(0.93F, 0.96F, 1.0F);
            made.push_back(mote);
        }
        return made;
    }();
    return table;
}

ParticleCurrent::ParticleCurrent(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    for (auto changed : { &ParticleCurrent::currentStageChanged, &ParticleCurrent::timeChanged })
        connect(this, changed, this, [this] { update(); });
}

void ParticleCurrent::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    const double t = m_time;
    // Stages 0 to 5 map to 1/6 to 1 of the width, the point where motes swell most.
    const double s = (m_currentStage + 1) / 6.0;
    painter->setRenderHint(QPainter::Antialiasing);
    for (const auto& mote : motes()) {
        double whole = 0;
        // modf keeps the sign of its input, so a negative time gives a negative fraction; the next
        // line turns -0.25 into 0.75.
        const double u = std::modf(mote.speed * t + mote.phase, &whole);
        const double wrapped = u < 0 ? u + 1 : u;
        // Falls from 1 at the stage's point to 0 at one sixth of the width away; at 1/12 away it
        // is 0.5.
        const double closeness = std::max(0.0, 1 - 6 * std::abs(wrapped - s));
        const double radius = (1 + 0.8 * closeness) * mote.size;
        const QPointF centre(wrapped * w, h / 2 + 0.32 * h * mote.bobAmp * std::sin(mote.bobSpeed * t + 6.28 * mote.phase));
        fillDisc(*painter, centre, radius, withAlpha(mote.tint, (0.12 + 0.55 * closeness) * mote.baseAlpha));
    }
}

StagePicture::StagePicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // rippleCountChanged is left out because it is only emitted beside a time or seed change,
    // which already repaints.
    for (auto changed : { &StagePicture::stageChanged, &StagePicture::accentChanged, &StagePicture::dimChanged,
             &StagePicture::timeChanged, &StagePicture::valueChanged, &StagePicture::rippleSeedChanged })
        connect(this, changed, this, [this] { update(); });
}

void StagePicture::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    // A burst's last ripple starts 5 * 0.42 = 2.1 s in and lives 1.6 s, so after 3.7 s the burst
    // has nothing left to show.
    std::erase_if(m_bursts, [time](double start) { return time - start > (kRipplesPerBurst - 1) * kRippleSpacing + kRippleLife; });
    Q_EMIT timeChanged();
    Q_EMIT rippleCountChanged();
}

// The first write only records the seed, so a picture created with a seed above zero does not open
// with a burst. After that an increase of any size adds one burst at the current time, and a
// decrease adds none.
void StagePicture::setRippleSeed(int seed)
{
    if (m_seedSet && seed == m_rippleSeed)
        return;
    if (m_seedSet && seed > m_rippleSeed)
        m_bursts.push_back(m_time);
    m_seedSet = true;
    m_rippleSeed = seed;
    Q_EMIT rippleSeedChanged();
    Q_EMIT rippleCountChanged();
}

// A burst at 10 s seen at 12 s has started ripples at 10, 10.42, 10.84, 11.26 and 11.68; the first
// is 2 s old and gone, so four remain.
std::vector<double> StagePicture::rippleStarts() const
{
    std::vector<double> started;
    for (double burst : m_bursts)
        for (int i = 0; i < kRipplesPerBurst; ++i)
            if (double start = burst + i * kRippleSpacing; start <= m_time)
                started.push_back(start);
    std::sort(started.begin(), started.end());
    // Bursts can overlap; the sort has put the newest ripples at the back, so the cap drops the
    // oldest.
    if (started.size() > kMaxRipples)
        started.erase(started.begin(), started.end() - kMaxRipples);
    std::erase_if(started, [this](double start) { return m_time - start > kRippleLife; });
    return started;
}

int StagePicture::rippleCount() const
{
    return static_cast<int>(rippleStarts().size());
}

QColor StagePicture::accentAt(double opacity) const
{
    return withAlpha(m_accent, opacity);
}

void StagePicture::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    switch (m_stage) {
    case 0: return paintListen(*painter);
    case 1: return paintPlan(*painter);
    case 2: return paintCode(*painter);
    case 3: return paintCompile(*painter);
    case 4: return paintInstall(*painter);
    case 5: return paintLand(*painter);
    default: return;
    }
}

void StagePicture::paintListen(QPainter& painter) const
{
    const QPointF centre(width() / 2, height() / 2);
    const double r = std::min(width(), height()) * 0.22;
    const double f = m_dim ? 0.25 : 1.0;
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // Ring i swings between 1 + 0.5i and 1.25 + 0.5i times r, so the ranges of neighbouring
        // rings do not overlap.
        const double radius = r * (1 + 0.5 * i + 0.25 * (0.5 + 0.5 * std::sin((0.9 + 0.3 * i) * m_time)));
        painter.setPen(strokePen(accentAt((0.55 - 0.15 * i) * f), 1));
        painter.drawEllipse(centre, radius, radius);
    }
    fillDisc(painter, centre, 0.42 * r, accentAt(m_dim ? 0.3 : 0.92));
}

void StagePicture::paintPlan(QPainter& painter) const
{
    const QPointF centre(width() / 2, height() / 2);
    // The value scales time itself: at 1 an orbit takes about 7 s (2 * pi / 0.9), and at 0 the
    // planets stand still.
    const double T = m_time * m_value;
    const double rx = std::min(width(), height()) * 0.32;
    const double ry = 0.55 * rx;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(accentAt(m_dim ? 0.15 : 0.32), 0.6));
    painter.drawEllipse(centre, rx, ry);
    for (int i = 0; i < 3; ++i) {
        const double theta = 0.9 * T + i * 2 * kPi / 3;
        const QPointF planet(centre.x() + rx * std::cos(theta), centre.y() + ry * std::sin(theta));
        fillDisc(painter, planet, 8.32, accentAt(m_dim ? 0.08 : 0.22));
        fillDisc(painter, planet, 3.2, accentAt(m_dim ? 0.4 : 0.95));
    }
}

void StagePicture::paintCode(QPainter& painter) const
{
    // The rain moves 30 times a second.
    const double t = std::floor(m_time * 30) / 30;
    const double f = m_dim ? 0.25 : 1.0;
    const double cw = width() / kGlyphColumns;
    // Goes up twice a second, moving every glyph on by one place in the table.
    const auto n = static_cast<long long>(std::floor(2 * t));
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(8);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    for (int c = 0; c < kGlyphColumns; ++c) {
        // How many rows the column has fallen. Columns fall at 0.6 to 1.05 rows a second from
        // staggered starts, and begin again after 6 rows.
        const double q = std::fmod(((c % 4) * 0.15 + 0.6) * t + 0.7 * c, 6.0);
        for (int k = 0; k < kGlyphRows; ++k) {
            // 57 is the length of kGlyphs and must change with it; the second modulo brings a
            // negative n into range. Column 1, row 2 with n = 10 gives 7 + 6 + 10 = 23, the glyph
            // 2.
            const auto glyphIndex = static_cast<std::size_t>(((7LL * c + 3LL * k + n) % 57 + 57) % 57);
            const QPointF centre((c + 0.5) * cw, (q + k) / 6 * height());
            painter.setPen(accentAt((0.18 + 0.12 * k) * f));
            painter.drawText(QRectF(centre.x() - cw / 2, centre.y() - 6, cw, 12), Qt::AlignCenter,
                QString(QChar::fromLatin1(kGlyphs[glyphIndex])));
        }
    }
}

void StagePicture::paintCompile(QPainter& painter) const
{
    const QPointF centre(width() / 2, height() / 2);
    const double r = std::min(width(), height()) * 0.34;
    const double p = std::clamp(m_value, 0.0, 1.0);
    // These degrees run clockwise from 3 o'clock because y points down, so -90 is 12 o'clock. A
    // value of 0.25 gives 0, the head at 3 o'clock, and the arc below spans -1440 sixteenths to
    // the same point.
    const double endDegrees = p * 360 - 90;
    const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(accentAt(m_dim ? 0.1 : 0.2), 3, Qt::RoundCap));
    painter.drawEllipse(ring);
    painter.setPen(strokePen(accentAt(m_dim ? 0.35 : 0.95), 3, Qt::RoundCap));
    // Qt's angles run counter-clockwise from 3 o'clock in 1/16 degrees.
    painter.drawArc(ring, 90 * 16, static_cast<int>(std::lround(-p * 360 * 16)));
    const double e = endDegrees * kPi / 180;
    const QPointF head(centre.x() + r * std::cos(e), centre.y() + r * std::sin(e));
    const double pulse = 0.5 + 0.5 * std::sin(3.2 * m_time);
    fillDisc(painter, head, 7 + 4 * pulse, accentAt(m_dim ? 0.2 : 0.55));
    fillDisc(painter, head, 3, accentAt(m_dim ? 0.4 : 1.0));
}

void StagePicture::paintInstall(QPainter& painter) const
{
    const QPointF centre(width() / 2, height() / 2);
    const double R = std::min(width(), height()) * 0.5;
    painter.setBrush(Qt::NoBrush);
    for (double start : rippleStarts()) {
        // rippleStarts returns only ripples aged 0 to kRippleLife, so this share lies between 0
        // and 1: the ring grows to half the shorter side while it fades to nothing.
        const double a = (m_time - start) / kRippleLife;
        painter.setPen(strokePen(accentAt((m_dim ? 0.3 : 0.85) * (1 - a)), 1.3));
        painter.drawEllipse(centre, R * a, R * a);
    }
    paintSparkles(painter, centre, 26, false, m_dim ? 0.4 : 0.95, 1);
}

void StagePicture::paintLand(QPainter& painter) const
{
    const double w = width();
    const double h = height();
    const double flight = m_value;
    const QPointF start(0.5 * w, 0.5 * h);
    // The end lies outside the item, past its lower right corner, so the sparkles fly out of the
    // picture.
    const QPointF end(1.6 * w, 1.8 * h);
    const QPointF now = start + (end - start) * flight;
    for (int i = 0; i < 10; ++i)
        fillDisc(painter, start + (now - start) * (i / 10.0), 2, accentAt((1 - i / 10.0) * 0.55 * (m_dim ? 0.3 : 1.0)));
    // Set after the trail is drawn so that it fades only the sparkles, down to 0.35 at a flight of
    // 1.
    painter.setOpacity(1 - 0.65 * flight);
    paintSparkles(painter, now, 24, true, m_dim ? 0.35 : 1.0, 1 + 0.6 * flight);
    painter.setOpacity(1);
}

void StagePicture::paintSparkles(QPainter& painter, QPointF centre, double pixelSize, bool bold, double opacity, double scale) const
{
    QFont font(QString::fromLatin1(theme::kSymbolFontFamily));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(bold ? QFont::Bold : QFont::DemiBold);
    painter.save();
    // Translating before scaling keeps the centre in place while the glyph grows around it; the
    // text box is centred on the new origin.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.setFont(font);
    const QRectF box(-pixelSize, -pixelSize, 2 * pixelSize, 2 * pixelSize);
    const auto glyph = QString::fromStdString(theme::symbolGlyph("sparkles"));
    // A soft glow: the glyph drawn wider and fainter behind itself.
    painter.setPen(accentAt(0.55 * 0.25));
    for (auto offset : { QPointF(-1.5, 0), QPointF(1.5, 0), QPointF(0, -1.5), QPointF(0, 1.5) })
        painter.drawText(box.translated(offset), Qt::AlignCenter, glyph);
    painter.setPen(accentAt(opacity));
    painter.drawText(box, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace kiv::chat

#include "moc_ForgePainting.cpp"
