// The identity and appearance cards of the seeded "vello" drawn in the
// running desktop under Xvfb, against committed golden pictures in the white
// and black themes (KIV_UPDATE_AGENT_GOLDENS=1 writes them anew).

#include "AgentsDesktopFixture.h"
#include "GoldenPicture.h"

#include "KivTheme/Theme.h"

#include <QCursor>
#include <QDir>
#include <QFontInfo>
#include <QPainter>
#include <QQuickItemGrabResult>

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Text and orb edges may round one step apart on another machine.
constexpr int kChannelTolerance = 2;
constexpr const char* kPinnedFont = "DejaVu Sans";

// No picture under `root` that comes from an image provider is still
// loading (a style without a still shows the plain orb instead).
bool imagesLoaded(QQuickItem* root)
{
    constexpr int kLoading = 2;
    if (!root)
        return true;
    if (root->property("source").toString().startsWith("image://") && root->property("status").toInt() == kLoading)
        return false;
    for (auto* child : root->childItems())
        if (!imagesLoaded(child))
            return false;
    return true;
}

// Text antialiased per colour channel into the grab's transparent target
// leaves pixels whose colour exceeds their alpha; drawn as they are, they
// wrap around, and a one-step rendering difference becomes a full swing.
QImage clampedToAlpha(QImage image)
{
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            int alpha = qAlpha(line[x]);
            line[x] = qRgba(std::min(qRed(line[x]), alpha), std::min(qGreen(line[x]), alpha), std::min(qBlue(line[x]), alpha), alpha);
        }
    }
    return image;
}

// The item as drawn over its window's own background, since cards are
// translucent.
QImage grab(QQuickItem* item)
{
    auto result = item->grabToImage();
    if (!result)
        return {};
    bool ready = false;
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
    waitFor([&] { return ready; });
    QImage picture(result->image().size(), QImage::Format_ARGB32);
    picture.fill(item->window()->color());
    QPainter painter(&picture);
    painter.drawImage(0, 0, clampedToAlpha(result->image()));
    painter.end();
    return picture;
}

class AgentsGoldenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = QGuiApplication::font();
        QGuiApplication::setFont(QFont(QString::fromLatin1(kPinnedFont)));
        // The style thumbnails are drawn by the live renderers at the orbs'
        // clock: held at one moment, every run draws the same pictures.
        s_desktop = std::make_unique<AgentsDesktop>([](DesktopOptions& options) { options.avatars.clock = [] { return 851'000'000.0; }; });
    }
    static void TearDownTestSuite()
    {
        s_desktop.reset();
        QGuiApplication::setFont(s_font);
    }

    static inline QFont s_font;
    static inline std::unique_ptr<AgentsDesktop> s_desktop;
};

TEST_F(AgentsGoldenTest, TheIdentityAndAppearanceCardsOfVelloMatchTheirGoldens)
{
    ASSERT_EQ(QFontInfo(QFont(QString::fromLatin1(kPinnedFont))).family(), QString::fromLatin1(kPinnedFont)) << "install fonts-dejavu-core";
    auto opened = openAgentsApp(*s_desktop);
    ASSERT_TRUE(opened.model);
    ASSERT_EQ(opened.model->editID(), "vello");
    QCursor::setPos(0, 0);
    QMetaObject::invokeMethod(opened.view, "setSectionExpanded", Q_ARG(QVariant, QStringLiteral("appearance")), Q_ARG(QVariant, true));
    QQuickItem* identity = opened.item("kiv.agents.identityCard");
    QQuickItem* appearance = opened.item("kiv.agents.section.appearance");
    ASSERT_TRUE(identity && appearance);
    ASSERT_TRUE(waitFor([&] { return opened.item("kiv.agents.style.core") != nullptr; }));
    auto* body = findItem(appearance, "cardBody");
    ASSERT_TRUE(body);

    const bool update = qEnvironmentVariableIsSet("KIV_UPDATE_AGENT_GOLDENS");
    QDir().mkpath("screenshots");
    for (const auto* mode : { "white", "black" }) {
        s_desktop->app->shell().parts().theme.setModeName(mode);
        ASSERT_TRUE(waitFor([&] { return body->opacity() == 1.0 && imagesLoaded(identity) && imagesLoaded(appearance); }));
        EXPECT_TRUE(opened.window->grabWindow().save(QString("screenshots/agents-cards-%1.png").arg(mode)));
        for (auto [card, name] : { std::pair { identity, "identity" }, { appearance, "appearance" } }) {
            auto path = QStringLiteral(KIV_AGENTS_GOLDEN_DIR "/agents-%1-%2.png").arg(QLatin1String(name), QLatin1String(mode));
            if (update) {
                ASSERT_TRUE(grab(card).save(path)) << path.toStdString();
            }
            QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(golden.isNull()) << path.toStdString();
            // A theme change reaches some items a few frames later on a busy
            // machine: grab until the card settles, then judge the last grab.
            PictureDifference difference;
            QImage picture;
            const bool matches = waitFor([&] {
                picture = grab(card);
                difference = pictureDifference(picture, golden, kChannelTolerance);
                return difference.sameSize && difference.pixelsOver == 0;
            });
            EXPECT_TRUE(matches) << name << " in " << mode << " differs from its golden: " << difference.describe();
            if (!matches)
                picture.save(QString("screenshots/agents-%1-%2-differs.png").arg(QLatin1String(name), QLatin1String(mode)));
        }
    }
    s_desktop->app->shell().parts().theme.setModeName("black");
}

} // namespace
} // namespace kiv::desktop::test
