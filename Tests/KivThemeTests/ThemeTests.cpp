#include "KivTheme/LayoutKit.h"
#include "KivTheme/Theme.h"
#include "KivTheme/ThemeMode.h"

#include <QGuiApplication>
#include <QRawFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kiv::theme;

TEST(ThemeModeTest, StoredNamesMapToModesWithTheirOlderNamesAndGlassAsFallback)
{
    struct Case {
        const char* name;
        ThemeMode mode;
    };
    const Case cases[] = {
        { "steel", ThemeMode::glass },
        { "", ThemeMode::glass },
        { "Glass", ThemeMode::glass },
        { "obsidian", ThemeMode::black },
        { "jet", ThemeMode::jetBlack },
        { "jetBlack", ThemeMode::jetBlack },
        { "ice", ThemeMode::white },
    };
    for (const auto& c : cases)
        EXPECT_EQ(themeModeFrom(c.name), c.mode) << c.name;
    EXPECT_EQ(themeModeFromRawValue("obsidian"), std::nullopt);
    EXPECT_EQ(themeModeFromRawValue("white"), ThemeMode::white);
}

TEST(ThemeModeTest, TokensFollowTheTable)
{
    EXPECT_EQ(displayName(ThemeMode::black), "Gray");
    EXPECT_EQ(displayName(ThemeMode::jetBlack), "Black");
    const char* hexes[] = { "#ffffff", "#242424", "#292929", "#000000" };
    for (std::size_t i = 0; i < kAllThemeModes.size(); ++i)
        EXPECT_EQ(canvasBackgroundHex(kAllThemeModes[i]), hexes[i]);

    EXPECT_FALSE(needsVibrancy(ThemeMode::jetBlack));
    EXPECT_TRUE(needsVibrancy(ThemeMode::black));
    EXPECT_EQ(colorScheme(ThemeMode::white), ColorScheme::light);
    EXPECT_EQ(colorScheme(ThemeMode::glass), ColorScheme::dark);
    EXPECT_EQ(appearance(ThemeMode::white), Appearance::vibrantLight);
    EXPECT_EQ(material(ThemeMode::black), material(ThemeMode::jetBlack));
    EXPECT_EQ(opaqueBackground(ThemeMode::glass).alpha, 0);
    EXPECT_EQ(barBackground(ThemeMode::glass).alpha, 0);
    EXPECT_EQ(brandGradient(ThemeMode::glass), brandGradient(ThemeMode::black));
    EXPECT_EQ(cardBackground(ThemeMode::white), kBlack.withOpacity(0.03));
    EXPECT_EQ(cardStroke(ThemeMode::jetBlack), kWhite.withOpacity(0.12));
    EXPECT_EQ(Surface { ThemeMode::glass }.input(), kWhite.withOpacity(0.03));
}

TEST(ThemeTest, ReSettingTheSameModeEmitsNothingAndEarlierTokenViewsKeepTheirMode)
{
    Theme theme(themeModeFrom("steel"), nullptr);
    EXPECT_EQ(theme.themeMode(), ThemeMode::glass);
    QSignalSpy changes(&theme, &Theme::modeChanged);

    auto glassSurface = theme.surface();
    theme.setThemeMode(ThemeMode::glass);
    EXPECT_EQ(changes.count(), 0);
    theme.setModeName(QStringLiteral("steel"));
    EXPECT_EQ(changes.count(), 0);

    theme.setThemeMode(ThemeMode::white);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(theme.textSecondary(), toQColor(kBlack.withOpacity(0.55)));
    EXPECT_EQ(theme.surface().card(), kBlack.withOpacity(0.03));
    EXPECT_EQ(glassSurface.card(), kWhite.withOpacity(0.04));
    EXPECT_EQ(theme.radius().loose, 16);
    EXPECT_EQ(theme.typography().title.pointSize, 15);
    EXPECT_EQ(theme.canvasBackgroundHex(), QStringLiteral("#ffffff"));
}

TEST(CardSizeTest, RawValuesLabelsAndSpans)
{
    EXPECT_EQ(cardSizeFromRawValue("full"), CardSize::full);
    EXPECT_EQ(cardSizeFromRawValue("Full"), std::nullopt);
    EXPECT_EQ(cardSizeFromRawValue("LARGE"), std::nullopt);
    EXPECT_EQ(label(CardSize::full), "Full");
    EXPECT_EQ(gridSpan(CardSize::large), 3);
    EXPECT_EQ(rawValue(CardSize::large), "large");
}

TEST(SymbolTableTest, EveryMappedSymbolHasAGlyphInTheIconFontAndUnknownNamesDrawNothing)
{
    int argc = 1;
    char name[] = "KivThemeTests";
    char* argv[] = { name, nullptr };
    QGuiApplication app(argc, argv);

    QFont font(QString::fromUtf8(kSymbolFontFamily));
    auto raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    ASSERT_EQ(raw.familyName(), QString::fromUtf8(kSymbolFontFamily)) << "install fonts-material-design-icons-iconfont";
    for (const auto& symbol : knownSymbolNames()) {
        auto glyph = QString::fromStdString(symbolGlyph(symbol));
        ASSERT_EQ(glyph.size(), 1) << symbol;
        EXPECT_TRUE(raw.supportsCharacter(glyph.at(0))) << symbol;
    }
    EXPECT_EQ(symbolGlyph("no.such.symbol"), "");
    EXPECT_EQ(pageLeadingGutter("diagonal", false), 20);
}
