/*
 * Draws the same orb frame by two routes and measures how far the pictures lie apart. direct()
 * paints straight onto an image, while throughPainter() records the paint in a QPicture and plays
 * it back, which gives the reference. frameOf() steps an orb first and hands out a function that
 * only paints, so both routes see the same state. The last test gives OrbPixels lines whose ends
 * are far away or not finite.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/AureoleRenderer.h"
#include "KivOrbRenderers/EchoOrbRenderer.h"
#include "KivOrbRenderers/IrisOrbRenderer.h"
#include "KivOrbRenderers/OrbPixels.h"
#include "KivOrbRenderers/PlasmaOrbRenderer.h"

#include <QPicture>

#include <functional>

using namespace kiv::orbs;
using namespace kiv::orbs::test;

namespace {

// How far two pictures of one frame lie apart: the mean difference over
// every channel of every pixel, and the share of pixels off by more than
// an antialiased edge's rounding.
struct Difference {
    // In channel steps from 0 to 255, while farShare runs from 0 to 1.
    double mean { 0 };
    double farShare { 0 };
};

// Both images must have the same size, since the loops take their bounds from the first.
// Converting them to one 32-bit format lets rows be read as QRgb and makes pictures of different
// byte orders comparable.
Difference compare(const QImage& one, const QImage& other)
{
    auto a = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto b = other.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    long far = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int worst = 0;
            for (int shift : { 0, 8, 16, 24 }) {
                // The casts come before the subtraction because QRgb is unsigned: 10 - 20 would
                // wrap to a huge number instead of giving 10 after abs().
                auto step = std::abs(static_cast<int>((left[x] >> shift) & 0xff) - static_cast<int>((right[x] >> shift) & 0xff));
                total += step;
                worst = std::max(worst, step);
            }
            // A pixel counts once, by its worst channel: differences of 40, 5, 0 and 0 add 45 to
            // the total and one far pixel.
            far += worst > 32 ? 1 : 0;
        }
    }
    auto pixels = static_cast<double>(a.width()) * a.height();
    return { total / (4 * pixels), static_cast<double>(far) / pixels };
}

// Any alpha above zero counts, black included, so this suits images that start out transparent.
long litPixels(const QImage& image)
{
    long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return lit;
}

using Paint = std::function<void(QPainter&)>;

// At scale 2 the image has 400 by 400 pixels, while the device pixel ratio lets paint go on using
// the 200-point canvas. The fill is needed because a new QImage holds undefined pixels.
QImage direct(const Paint& paint, double scale, QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(static_cast<int>(kCanvas.width() * scale), static_cast<int>(kCanvas.height() * scale), format);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// The same paint through a recording, which leaves every stroke and fill to
// the raster engine when it is played onto the image.
QImage throughPainter(const Paint& paint, double scale)
{
    QPicture picture;
    {
        // The inner block ends the recorder before the picture is played; a recording is complete
        // only once its painter has finished.
        QPainter recorder(&picture);
        recorder.setRenderHint(QPainter::Antialiasing);
        paint(recorder);
    }
    QImage image(static_cast<int>(kCanvas.width() * scale), static_cast<int>(kCanvas.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.play(&painter);
    return image;
}

// Steps an orb through twenty frames at one level and returns its painting alone. The function
// never advances the orb, so it can be called for every scale and format and still show the same
// frame. It shares ownership of the orb, which therefore lives as long as any copy of the
// function.
template <class R>
Paint frameOf(float loudness, std::optional<double> hue = {})
{
    OrbInputs inputs;
    inputs.customHue = hue;
    auto orb = std::make_shared<OrbAnimationOf<R>>(inputs);
    orb->appear();
    run(*orb, level(loudness), 20);
    return [orb](QPainter& painter) { orb->paint(painter); };
}

} // namespace

TEST(OrbPixels, TheStrokingOrbsDrawThePictureThePaintersOwnFillsGive)
{
    struct Case {
        const char* name;
        Paint paint;
    };
    std::vector<Case> cases {
        { "iris, silent", frameOf<IrisOrbRenderer>(0) },
        { "iris, speaking", frameOf<IrisOrbRenderer>(0.6f, 0.3) },
        { "aureole, silent", frameOf<AureoleRenderer>(0) },
        { "aureole, speaking", frameOf<AureoleRenderer>(0.7f) },
        { "plasma, silent", frameOf<PlasmaOrbRenderer>(0) },
        { "plasma, speaking", frameOf<PlasmaOrbRenderer>(0.8f) },
        { "echo, speaking", frameOf<EchoOrbRenderer>(0.6f) },
    };
    for (const auto& [name, paint] : cases) {
        for (double scale : { 1.0, 2.0 }) {
            SCOPED_TRACE(testing::Message() << name << " at scale " << scale);
            auto ours = direct(paint, scale);
            auto painters = throughPainter(paint, scale);
            // Two blank pictures would match perfectly, so the reference must show something
            // first.
            ASSERT_GT(litPixels(painters), 1000) << "the frame draws something to compare";
            auto apart = compare(ours, painters);
            // Thin strokes' edges round a little differently; a wrong colour,
            // place, width or blend moves far more.
            EXPECT_LT(apart.mean, 2.0);
            // Of the 40000 pixels at scale 1, fewer than 2000 may be far off.
            EXPECT_LT(apart.farShare, 0.05);
            // One picture for each case is enough; "iris, silent" is saved as
            // pixels-iris-silent.png.
            if (scale == 1.0) {
                // Side by side for a person to look at: ours left, the painter's right.
                QImage pair(ours.width() * 2, ours.height(), QImage::Format_ARGB32_Premultiplied);
                pair.fill(Qt::black);
                QPainter sides(&pair);
                sides.drawImage(0, 0, ours);
                sides.drawImage(ours.width(), 0, painters);
                // The painter must let go of the image before it is saved.
                sides.end();
                pair.save(screenshotPath(QStringLiteral("pixels-") + QString::fromLatin1(name).replace(", ", "-")));
            }
            // Both pictures come from direct() here, so the limit can be far tighter than against
            // the painter. Red and blue swapped would show at once.
            EXPECT_LT(compare(direct(paint, scale, QImage::Format_RGBA8888_Premultiplied), ours).mean, 0.01)
                << "the scene graph's byte order draws the same colours";
        }
    }
}

TEST(OrbPixels, LinesFarBeyondTheImageAreCutToItAndUnfiniteOnesDrawNothing)
{
    auto lines = [](std::vector<std::pair<QPointF, QPointF>> ends) {
        // The ends are captured by copy because the returned function is called after lines() has
        // returned.
        return [ends](QPainter& painter) {
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
            OrbPixels pixels(painter);
            for (auto [from, to] : ends)
                pixels.line(from, to, { { QColor(255, 160, 40, 200), 3.0 }, { QColor(255, 255, 255, 120), 0.6 } });
        };
    };
    // The first line runs through (0, 0) and (200, 200), the second from right to left along y =
    // 100. Both have to keep their course although their ends lie far outside the image.
    auto across = lines({ { { -1e12, -1e12 }, { 1e12, 1e12 } }, { { 1e9, 100 }, { -1e9, 100 } } });
    auto ours = direct(across, 1);
    auto painters = throughPainter(across, 1);
    EXPECT_GT(litPixels(ours), 600) << "both lines cross the image";
    EXPECT_LT(compare(ours, painters).mean, 1.0);

    auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each line has one ordinary end and one that is not finite. Not a single lit pixel is
    // allowed, so the whole line must be dropped, not drawn from its good end.
    EXPECT_EQ(litPixels(direct(lines({ { { nan, 10 }, { 100, 100 } }, { { 10, 10 }, { inf, 50 } }, { { -inf, 0 }, { 50, 50 } } }), 1)), 0);
}
