/*
 * Draws agent orbs as still pictures and checks them against stored images, then checks how the
 * thumbnail cache keys, keeps and serves them and how a style name picks a renderer and its
 * arguments. One offscreen application is set up before the tests and shared by those that paint.
 * Stills are drawn directly, while the cache also asks a registry of renderers and falls back to a
 * still when none is installed. The image provider answers from a shared cache, for requests from
 * other threads too.
 */
#include "KivTheme/AgentOrbView.h"
#include "KivTheme/OrbStills.h"
#include "KivTheme/OrbThumbnailCache.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace kiv::theme;

namespace {

// Fonts and painting need an application; one serves the whole binary and
// goes before static destruction, which Qt's font caches do not survive.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The platform must be set before the application is constructed, because Qt picks its
        // platform plugin there. Offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    // Qt takes argc by reference and keeps using argv for the life of the application, so both are
    // members and not locals of SetUp. The name is a writable array because argv is not const.
    int m_argc = 1;
    char m_name[12] = "KivOrbTests";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QGuiApplication> m_app;
};

// GoogleTest takes ownership of the environment, hence release(). Registration happens during
// static initialisation, ahead of RUN_ALL_TESTS, as the library requires.
[[maybe_unused]] auto* const kApplication = ::testing::AddGlobalTestEnvironment(std::make_unique<ApplicationEnvironment>().release());

void ensureApplication()
{
    // A failed ASSERT returns from this helper only; the calling test continues with its next
    // line.
    ASSERT_TRUE(QGuiApplication::instance());
}

constexpr Rgba kGoldenTint { 0.25, 0.55, 1.0, 1.0 };
constexpr Rgba kRed { 1, 0, 0, 1 };

struct StillCase {
    OrbStill still;
    // Also part of the golden's file name: "core" is compared with orb-core.png, so renaming a row
    // means renaming its picture.
    const char* name;
};

constexpr StillCase kStills[] = {
    { OrbStill::core, "core" },
    { OrbStill::nebula, "nebula" },
    { OrbStill::pulse, "pulse" },
    { OrbStill::helix, "helix" },
    { OrbStill::murmuration, "murmuration" },
    { OrbStill::lorenz, "lorenz" },
    { OrbStill::mercury, "mercury" },
    { OrbStill::lightning, "lightning" },
    { OrbStill::spectrum, "spectrum" },
    { OrbStill::letter, "letter" },
};

// Qt's raster engine picks its blending code by processor (SSE4, AVX2,
// AVX-512), and those paths round some channels one step apart, so a golden
// drawn on one machine differs by 1 here and there on another. Two steps is
// far below any change to the drawing itself.
constexpr int kGoldenChannelTolerance = 2;

// The largest difference of any channel of any pixel; INT_MAX when the sizes differ.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    // INT_MAX exceeds any tolerance, so a wrong size fails the comparison and pixel() is not asked
    // for a point outside the smaller image.
    if (a.size() != b.size())
        return std::numeric_limits<int>::max();
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y);
            QRgb q = b.pixel(x, y);
            largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

QImage still(OrbStill which, const Rgba& colour)
{
    // Both sides of a comparison get the same pixel format, so a difference can only come from the
    // drawing. Scale 2 turns 96 points into 192 pixels.
    return drawOrbStill(which, colour, QStringLiteral("A"), kOrbThumbnailPoints, 2.0)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(OrbStillTest, GeneratorMeshAndAttractorFollowTheirFixedDefinitions)
{
    struct Case {
        std::uint32_t seed;
        std::array<std::uint32_t, 4> states;
    };
    const Case cases[] = {
        { kMurmurationSeed, { 4007650858u, 228351873u, 2399548140u, 4044722523u } },
        { kNebulaSeed, { 769843074u, 3384023289u, 2899865092u, 4255523219u } },
    };
    for (const auto& c : cases) {
        OrbStillRandom random(c.seed);
        for (auto expected : c.states) {
            auto u = random.next();
            EXPECT_EQ(random.state(), expected) << c.seed;
            // Dividing by 2^32 - 1 and not 2^32 means the largest state gives exactly 1.0, so the
            // range includes both ends.
            EXPECT_DOUBLE_EQ(u, expected / 4294967295.0);
        }
    }
    // The seed 2^32 - 1 equals -1 modulo 2^32. Multiplying by 1664525 and adding 1013904223 thus
    // leaves 1013904223 - 1664525 = 1012239698, which holds only if the arithmetic wraps at 32
    // bits.
    OrbStillRandom wraps(std::numeric_limits<std::uint32_t>::max());
    wraps.next();
    EXPECT_EQ(wraps.state(), 1013904223u - 1664525u);

    auto mesh = coreStillMesh();
    // These are the counts of an icosahedron with every face split in four: 12 corners plus 30
    // edge midpoints, and 20 times 4 faces. The loop below checks that the midpoints too were
    // pushed out to the unit sphere.
    EXPECT_EQ(mesh.vertices.size(), 42u);
    EXPECT_EQ(mesh.faces.size(), 80u);
    for (const auto& [x, y, z] : mesh.vertices)
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-12);

    auto points = lorenzStillPoints({ 96, 96 });
    EXPECT_EQ(points.size(), 1419u);
    // The smaller side sets the scale and the drawing stays centred.
    auto wide = lorenzStillPoints({ 192, 96 });
    // The spare width is 192 - 96 = 96, and half of it, 48, lies to the left of the drawing. The
    // height is unchanged, so y is too.
    EXPECT_DOUBLE_EQ(wide.front().x(), points.front().x() + 48);
    EXPECT_DOUBLE_EQ(wide.front().y(), points.front().y());
}

TEST(OrbStillTest, EachStillIsStableAndMatchesItsCommittedGolden)
{
    ensureApplication();
    QFont pinned(QString::fromUtf8(kLetterStillFontFamily));
    // QFont holds the family asked for, QFontInfo the one really used. Without this check a
    // substituted font would show up only as a puzzling difference in the letter still.
    ASSERT_EQ(QFontInfo(pinned).family(), QString::fromUtf8(kLetterStillFontFamily)) << "install fonts-dejavu-core";

    // An update run writes each picture and then compares with what it has just written, so it
    // shows only that the file can be saved and read back. Look at the new pictures before
    // committing them.
    const bool update = qEnvironmentVariableIsSet("KIV_UPDATE_ORB_GOLDENS");
    for (const auto& c : kStills) {
        auto first = still(c.still, kGoldenTint);
        ASSERT_EQ(first.size(), QSize(192, 192)) << c.name;
        // Two draws in one process take the same blending path, so they must agree exactly,
        // without the tolerance allowed for goldens.
        EXPECT_TRUE(first == still(c.still, kGoldenTint)) << c.name << " differs between two draws";
        auto path = QStringLiteral(KIV_ORB_GOLDEN_DIR "/orb-%1.png").arg(QString::fromLatin1(c.name));
        if (update) {
            ASSERT_TRUE(first.save(path)) << path.toStdString();
        }
        QImage golden(path);
        ASSERT_FALSE(golden.isNull()) << path.toStdString();
        EXPECT_LE(largestChannelDifference(first, golden.convertToFormat(QImage::Format_ARGB32)), kGoldenChannelTolerance)
            << c.name << " differs from its golden";
    }
}

TEST(OrbStillTest, FixedColourStillsIgnoreTheTintAndOthersFollowIt)
{
    ensureApplication();
    for (auto which : { OrbStill::spectrum, OrbStill::core, OrbStill::mercury })
        EXPECT_TRUE(still(which, kRed) == still(which, kGoldenTint)) << static_cast<int>(which);
    EXPECT_FALSE(still(OrbStill::helix, kRed) == still(OrbStill::helix, kGoldenTint));
    // A non-finite component paints as 0, not as whatever its conversion gives.
    Rgba broken { std::numeric_limits<double>::quiet_NaN(), 0, 0, 1 };
    // QImage compares pixels here, so a NaN red must give the very picture that a red of 0 gives.
    EXPECT_TRUE(still(OrbStill::pulse, broken) == still(OrbStill::pulse, { 0, 0, 0, 1 }));
    auto several = drawOrbStill(OrbStill::letter, kRed, QStringLiteral("AB"), kOrbThumbnailPoints, 1);
    auto one = drawOrbStill(OrbStill::letter, kRed, QStringLiteral("A"), kOrbThumbnailPoints, 1);
    EXPECT_FALSE(several == one);
}

TEST(OrbThumbnailCacheTest, KeysFollowStyleColourAndLetterAgent)
{
    struct Case {
        const char* style;
        Rgba colour;
        const char* agent;
        const char* key;
    };
    // Components are multiplied by 255 and rounded but not clamped: -0.05 gives -12.75 and so -13,
    // 0.5 gives 127.5 and so 128, and 1.2 gives 306. NaN and infinity become 0. Only the letter
    // rows carry the agent, in lower case, and an empty agent still leaves its separator.
    const Case cases[] = {
        { "core", kRed, "Ava", "core|255,0,0" },
        { "letter", kRed, "Ava", "letter|255,0,0|ava" },
        { "letter", kRed, "", "letter|255,0,0|" },
        { "core", { -0.05, 0.5, 1.2, 1 }, "", "core|-13,128,306" },
        { "core", { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.002, 1 }, "",
            "core|0,0,1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrbThumbnailCache::cacheKey(QString::fromUtf8(c.style), c.colour, QString::fromUtf8(c.agent)),
            QString::fromUtf8(c.key))
            << c.key;
}

TEST(OrbThumbnailCacheTest, DrawsEachKeyOnceAndLeavesRendererStylesToTheRegistry)
{
    ensureApplication();
    OrbRendererRegistry registry;
    // The cache sees renderers added to the registry later on, so the registry must outlive it.
    // Declaring it first ensures that, as locals are destroyed in reverse order.
    OrbThumbnailCache cache(2.0, registry);

    auto core = cache.image(QStringLiteral("core"), kRed, QString());
    ASSERT_TRUE(core);
    EXPECT_EQ(core->size(), QSize(192, 192));
    // Copies of a QImage share one cacheKey until one is changed, so equal keys show that the kept
    // image was returned and not an identical one drawn again. The differing agent has no effect
    // outside the letter style.
    for (const auto* id : { "Core", "CORE" })
        EXPECT_EQ(cache.image(QString::fromLatin1(id), kRed, QStringLiteral("other"))->cacheKey(), core->cacheKey()) << id;
    auto ava = cache.image(QStringLiteral("letter"), kRed, QStringLiteral("Ava"));
    EXPECT_EQ(cache.image(QStringLiteral("letter"), kRed, QStringLiteral("ava"))->cacheKey(), ava->cacheKey());
    EXPECT_NE(cache.image(QStringLiteral("letter"), kRed, QStringLiteral("Bo"))->cacheKey(), ava->cacheKey());

    // Renderer styles, and ids naming no style, show a still of their own
    // while no renderer is installed; it is not kept, so the renderer is
    // asked once it is there.
    QSet<QByteArray> stills;
    for (const auto* id : { "firefly", "prism", "plasma", "fractal", "aureole", "ravu", "verav2", "perceptron", "roygbiv", "perkivn",
             "echo", "synapse", "knot" }) {
        auto still = cache.image(QString::fromLatin1(id), kRed, QString());
        ASSERT_TRUE(still) << id;
        EXPECT_EQ(still->size(), QSize(192, 192)) << id;
        // The raw pixels are copied into the set, so its size counts different pictures. Image
        // keys would differ even for equal drawings.
        stills.insert(QByteArray(reinterpret_cast<const char*>(still->constBits()), still->sizeInBytes()));
    }
    EXPECT_EQ(stills.size(), 13) << "each style draws a still of its own";
    auto standIn = cache.image(QStringLiteral("roygbiv"), kRed, QString());
    ASSERT_TRUE(standIn);
    // An unknown id gets the same still as "roygbiv". Pixels are compared, not keys, because these
    // stills are not kept and each call may draw anew.
    EXPECT_EQ(*cache.image(QStringLiteral("xyz"), kRed, QString()), *standIn);
    QStringList asked;
    // The callback refers to the local list, so it may only run while this test's variables exist.
    registry.add(QStringLiteral("RoygbivOrbRenderer"), { {}, [&](const OrbSnapshotRequest& request) -> std::optional<QImage> {
        asked << request.renderer;
        EXPECT_EQ(request.points, QSizeF(96, 96));
        EXPECT_EQ(request.scale, 2.0);
        QImage frame(192, 192, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::red);
        return frame;
    } });
    auto roygbiv = cache.image(QStringLiteral("roygbiv"), kRed, QString());
    auto xyz = cache.image(QStringLiteral("xyz"), kRed, QString());
    ASSERT_TRUE(roygbiv && xyz);
    // One renderer serves both ids, but each is kept under its own key, so they are separate
    // images.
    EXPECT_NE(roygbiv->cacheKey(), xyz->cacheKey());
    cache.image(QStringLiteral("XYZ"), kRed, QString());
    // One request came from "roygbiv" and one from "xyz". "XYZ" differs only in case and was
    // answered from the cache.
    EXPECT_EQ(asked.size(), 2);

    // Renderers installed anew, as a later program in the process does,
    // draw anew: no thumbnail of the earlier ones stays.
    registry.add(QStringLiteral("RoygbivOrbRenderer"), { {}, [](const OrbSnapshotRequest&) -> std::optional<QImage> {
        QImage frame(192, 192, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::blue);
        return frame;
    } });
    EXPECT_EQ(cache.image(QStringLiteral("roygbiv"), kRed, QString())->pixelColor(0, 0), QColor(Qt::blue));
}

TEST(OrbThumbnailCacheTest, ProviderServesTheSharedCacheByUrl)
{
    ensureApplication();
    OrbThumbnailProvider provider;
    // The slash and the accented letter check that an agent's name survives being packed into a
    // URL whose parts are themselves divided by slashes.
    auto url = orbThumbnailUrl(QStringLiteral("Letter"), kRed, QStringLiteral("Zoë/1"));
    auto prefix = QStringLiteral("image://orbthumb/");
    ASSERT_TRUE(url.startsWith(prefix));
    QSize size;
    // The provider is given only what follows the prefix, as Qt does when it loads an image URL.
    auto image = provider.requestImage(url.mid(prefix.size()), &size, {});
    EXPECT_EQ(image.size(), size);
    // The URL was made from "Letter" and "Zoë/1", so an equal key shows both that case is ignored
    // and that the provider uses the shared cache.
    EXPECT_EQ(image.cacheKey(), OrbThumbnailCache::shared().image(QStringLiteral("letter"), kRed, QStringLiteral("zoë/1"))->cacheKey());
    // A loader thread's request is answered by the main thread's cache.
    std::atomic<bool> answered = false;
    QImage fromThread;
    std::jthread loader([&] {
        // The size pointer may be null when the caller does not want the size.
        fromThread = provider.requestImage(url.mid(prefix.size()), nullptr, {});
        // Set after the image is stored: the atomic write makes the finished image visible to the
        // main thread, so fromThread needs no lock.
        answered = true;
    });
    // The main thread has to keep handling events while the loader waits for its answer; joining
    // straight away would leave each waiting for the other.
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    loader.join();
    EXPECT_EQ(fromThread.cacheKey(), image.cacheKey());

    // A malformed id gives a null image, unlike an unknown style name, which still gets a picture.
    // The second id has only two numbers between its slashes.
    EXPECT_TRUE(provider.requestImage(QStringLiteral("no-such-form"), &size, {}).isNull());
    EXPECT_TRUE(provider.requestImage(QStringLiteral("636f7265/1,0/"), &size, {}).isNull());
}

TEST(AgentOrbViewTest, AppearanceScaleDefaultStyleAndGlow)
{
    const auto defaults = AvatarAppearance::defaults();
    EXPECT_EQ(defaults, (AvatarAppearance { 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.13, 2.0, 1.0, 1.0, 0.0, 0.0, 0.0 }));
    auto changed = defaults;
    changed.trails = 0.5;
    EXPECT_NE(changed, defaults);
    auto notANumber = defaults;
    notANumber.blur = std::numeric_limits<double>::quiet_NaN();
    // Fields are compared as plain doubles, and NaN is unequal to itself, so an appearance holding
    // one always looks changed, even against its own copy.
    EXPECT_NE(notANumber, notANumber);

    EXPECT_EQ(intrinsicScale(QStringLiteral("FRACTAL")), 1.4);
    EXPECT_EQ(intrinsicScale(QStringLiteral("VeraV2")), 1.4);
    for (const auto* id : { "ravu", "letter", "core", "" })
        EXPECT_EQ(intrinsicScale(QString::fromLatin1(id)), 1.0) << id;

    struct Case {
        const char* agent;
        const char* style;
    };
    // Agent names are matched without regard to case, and names without a style of their own, the
    // empty one included, fall back to "roygbiv".
    const Case styles[] = { { "VELLO", "core" }, { "vadi", "silk" }, { "", "roygbiv" }, { "cc", "helix" },
        { "Hadrel", "helix" }, { "ravu", "roygbiv" }, { "tulla", "plasma" }, { "spark", "firefly" }, { "zed", "roygbiv" } };
    for (const auto& c : styles)
        EXPECT_EQ(defaultStyle(QString::fromLatin1(c.agent)), QString::fromLatin1(c.style)) << c.agent;

    struct Glow {
        double glow;
        double opacity;
        double radius;
    };
    // The rows fit a radius of 12 times (glow - 1) and an opacity of 0.4 times (glow - 1), held at
    // 0.6. A glow of 2.5 gives 18 and 0.6; 3.0 gives 24, while its 0.8 is cut to 0.6. At 1 or
    // below both are 0.
    const Glow glows[] = { { 2.0, 0.4, 12 }, { 3.0, 0.6, 24 }, { 1.0, 0, 0 }, { 0.5, 0, 0 }, { 2.5, 0.6, 18 } };
    for (const auto& g : glows) {
        EXPECT_NEAR(orbGlow(g.glow).opacity, g.opacity, 1e-12) << g.glow;
        EXPECT_NEAR(orbGlow(g.glow).radius, g.radius, 1e-12) << g.glow;
    }
}

TEST(AgentOrbViewTest, DispatchTableHandsEachRendererItsArguments)
{
    // Values are given by position, so a field inserted in AvatarAppearance shifts all that
    // follow. Apart from a repeated 3 they differ, which exposes an argument taken from the wrong
    // field.
    AvatarAppearance tuned { 2, 0.5, 3, 0.8, 1.5, 0.7, 0.9, 3.0, 1.1, 1.2, 0.3, 0.4, 0.6 };
    auto argumentsOf = [](const OrbRendererChoice& choice) {
        QStringList list;
        for (const auto& [name, value] : choice.arguments)
            list << QStringLiteral("%1=%2").arg(name).arg(value);
        // Joining in order makes the sequence of arguments part of what is compared, not just
        // their names and values.
        return list.join(u' ');
    };

    auto nebula = chooseRenderer(QStringLiteral("Nebula"), QStringLiteral("vadi"), tuned);
    EXPECT_EQ(nebula.renderer, QStringLiteral("NebulaOrbRenderer"));
    // The agent is present but empty here, although "vadi" was passed in. For "spectrum" and
    // "core" below there is no agent at all, which is a different result.
    EXPECT_EQ(nebula.agentID, QString());
    EXPECT_EQ(argumentsOf(nebula), QStringLiteral("customSaturation=1"));

    auto silk = chooseRenderer(QStringLiteral("silk"), QStringLiteral("vadi"), tuned);
    EXPECT_EQ(silk.renderer, QStringLiteral("RoygbivOrbRenderer"));
    // "silk" has no renderer of its own and takes the fallback branch, as the empty style does
    // below.
    EXPECT_EQ(silk.branch, kFallbackBranch);
    EXPECT_EQ(silk.agentID, QStringLiteral("vadi"));
    EXPECT_EQ(argumentsOf(silk), QStringLiteral("customSaturation=1 explosion=0.9 particleSize=3 colorSpread=1.1 glow=1.5 "
                                                "dotSize=1.2 brightness=0.8 metallic=0.3 iridescence=0.4 trails=0.6 opacity=0.5"));
    auto empty = chooseRenderer(QString(), QStringLiteral("vadi"), tuned);
    EXPECT_EQ(empty.renderer, silk.renderer);
    EXPECT_EQ(argumentsOf(empty), argumentsOf(silk));

    auto spectrum = chooseRenderer(QStringLiteral("spectrum"), QStringLiteral("vadi"), tuned);
    EXPECT_EQ(argumentsOf(spectrum), QStringLiteral("customSaturation=1 explosion=0.4 particleSize=1 colorSpread=0.7 glow=0"));
    EXPECT_FALSE(spectrum.agentID);

    auto core = chooseRenderer(QStringLiteral("core"), QStringLiteral("vadi"), tuned);
    EXPECT_EQ(argumentsOf(core), QStringLiteral("explosion=0.9 particleSize=3"));
    EXPECT_FALSE(core.agentID);

    auto ravu = chooseRenderer(QStringLiteral("ravu"), QStringLiteral("Vadi"), tuned);
    EXPECT_EQ(ravu.agentID, QStringLiteral("Vadi"));
    EXPECT_EQ(argumentsOf(ravu), QStringLiteral("customSaturation=1 dotSizeMul=1.2 particleSizeMul=3 explosionMul=0.9 "
                                                "avatarBrightness=0.8 trails=0.6 metallic=0.3 scale=1"));

    EXPECT_EQ(chooseRenderer(QStringLiteral("letter"), QStringLiteral("vadi"), tuned).letter, QStringLiteral("V"));
    EXPECT_EQ(chooseRenderer(QStringLiteral("letter"), QString(), tuned).letter, QStringLiteral("?"));
    // The first perceived character is taken, not the first code unit, so the accent stays with
    // its letter.
    EXPECT_EQ(orbLetter(QStringLiteral("e\u0301va")), QStringLiteral("E\u0301"));

    // Every style id reaches its own branch, so switching styles replaces the drawing.
    const auto& rows = orbStyleRows();
    EXPECT_EQ(rows.size(), 23u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto id = QString::fromUtf8(rows[i].styleID.data(), static_cast<qsizetype>(rows[i].styleID.size()));
        // A style's branch number is its row index, so inserting or moving a row renumbers the
        // branches after it. The upper-case id checks that lookup ignores case.
        EXPECT_EQ(chooseRenderer(id.toUpper(), QString(), tuned).branch, static_cast<int>(i)) << id.toStdString();
    }
}
