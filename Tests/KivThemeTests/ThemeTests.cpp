/*
 * Pins the theme's behaviour to written-out values and to contrast limits computed by the library
 * itself. The free functions are tested first, mode by mode; the Theme object is then tested
 * through its Qt properties and its change signal. Two tests run over kAllThemeModes and compute
 * contrast against the surfaces of each mode, so a new mode or surface is judged without editing
 * them. The helpers in the unnamed namespace turn QColor values back into Rgba for that work. The
 * symbol test starts its own QGuiApplication and needs the icon font installed.
 */
#include "KivTheme/LayoutKit.h"
#include "KivTheme/Legibility.h"
#include "KivTheme/Theme.h"
#include "KivTheme/ThemeMode.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QRawFont>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace kiv::theme;

// Two lookups are compared. themeModeFrom takes any string, knows older names and falls back to
// glass, so "steel", the empty string and the capitalised "Glass" all give glass.
// themeModeFromRawValue knows no older names: "obsidian" gives nullopt there, though themeModeFrom
// turns it into black.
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
    // The shown names differ from the enum names: black is shown as "Gray" and jetBlack as
    // "Black". Failure messages that use displayName follow the shown names.
    EXPECT_EQ(displayName(ThemeMode::black), "Gray");
    EXPECT_EQ(displayName(ThemeMode::jetBlack), "Black");
    // Paired by index with kAllThemeModes, so the order and the number of entries here must match
    // that list. A mode added there needs its hex added here at the same position.
    const char* hexes[] = { "#ffffff", "#242424", "#292929", "#000000" };
    for (std::size_t i = 0; i < kAllThemeModes.size(); ++i)
        EXPECT_EQ(canvasBackgroundHex(kAllThemeModes[i]), hexes[i]);

    EXPECT_FALSE(needsVibrancy(ThemeMode::jetBlack));
    EXPECT_TRUE(needsVibrancy(ThemeMode::black));
    EXPECT_EQ(colorScheme(ThemeMode::white), ColorScheme::light);
    EXPECT_EQ(colorScheme(ThemeMode::glass), ColorScheme::dark);
    EXPECT_EQ(appearance(ThemeMode::white), Appearance::vibrantLight);
    EXPECT_EQ(material(ThemeMode::black), material(ThemeMode::jetBlack));
    // Alpha 0 means glass paints no background of its own here.
    EXPECT_EQ(opaqueBackground(ThemeMode::glass).alpha, 0);
    EXPECT_EQ(barBackground(ThemeMode::glass).alpha, 0);
    EXPECT_EQ(brandGradient(ThemeMode::glass), brandGradient(ThemeMode::black));
    // The light mode tints its cards with thin black, the dark modes with thin white.
    EXPECT_EQ(cardBackground(ThemeMode::white), kBlack.withOpacity(0.03));
    EXPECT_EQ(cardStroke(ThemeMode::jetBlack), kWhite.withOpacity(0.12));
    EXPECT_EQ(Surface { ThemeMode::glass }.input(), kWhite.withOpacity(0.03));
}

TEST(ThemeModeTest, AColourOfAHueOfItsOwnReadsOnEverySurfaceOfEveryModeInAShadeOfItsHue)
{
    // The last ink is see-through at 0.7, so the check also covers a colour whose look depends on
    // the surface below it.
    const Rgba inks[] = { rgb(1, 0.231, 0.188), rgb(1, 0.584, 0), rgb(0.204, 0.78, 0.349), rgb(0.039, 0.518, 1), { 1, 0.23, 0.19, 0.7 } };
    // Qt gives the hue as a fraction of the full circle, so the 0.01 allowed below is 3.6 degrees.
    // A colour without a hue gives -1, so an ink turned into plain grey would fail the comparison.
    const auto hue = [](const Rgba& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)).hsvHueF(); };
    for (auto mode : kAllThemeModes) {
        for (const auto& ink : inks) {
            const auto legible = legibleInk(mode, ink);
            const auto reads = worstContrastOnSurfaces(mode, legible);
            EXPECT_GE(reads, kTextContrast) << rawValue(mode) << " " << ink.red << "," << ink.green << "," << ink.blue;
            EXPECT_NEAR(hue(legible), hue(ink), 0.01) << rawValue(mode);
            // Moved no further than it takes: a shade that reads far above
            // the least would lose the hue's own look for nothing.
            if (legible != ink) {
                EXPECT_LT(reads, kTextContrast + 0.2) << rawValue(mode) << " " << ink.red << "," << ink.green << "," << ink.blue;
            }
        }
    }
    // A colour that already reads stays as it is: a light yellow on the
    // Black theme, the White theme's own black text.
    EXPECT_EQ(legibleInk(ThemeMode::jetBlack, rgb(1, 0.9, 0.4)), rgb(1, 0.9, 0.4));
    EXPECT_EQ(legibleInk(ThemeMode::white, kBlack), kBlack);
    // Shows that the first ink really needs moving on white; otherwise the loop above could pass
    // with legibleInk returning its input.
    EXPECT_LT(contrastRatio(rgb(1, 0.231, 0.188), kWhite), kTextContrast);
    // The White theme's surfaces are white and light greys, the Gray
    // theme's all dark.
    for (const auto& surface : surfaces(ThemeMode::white))
        EXPECT_GT(surface.red, 0.85);
    for (const auto& surface : surfaces(ThemeMode::black))
        EXPECT_LT(surface.red, 0.35);
}

namespace {

Rgba fromQColor(const QColor& colour)
{
    return { colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() };
}

// Alpha is not compared, so a see-through colour has to be laid over its background first, as the
// ground check below does. The tolerance absorbs the rounding of a colour that has passed through
// QColor.
bool near(const Rgba& one, const Rgba& other)
{
    return std::abs(one.red - other.red) < 1e-3 && std::abs(one.green - other.green) < 1e-3 && std::abs(one.blue - other.blue) < 1e-3;
}

std::string described(const Rgba& colour)
{
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) + " at " + std::to_string(colour.alpha);
}

} // namespace

// Walks the colour properties Theme gives QML, so a colour added later is
// judged too: a text reads at 5:1 and a mark at 3.5:1 on every ground of
// every mode, and every ground is among those the texts are judged on.
TEST(ThemeTest, EveryColourTheThemeGivesReadsOnEveryGroundOfEveryModeAsWhatItIsDrawnAs)
{
    const auto& meta = Theme::staticMetaObject;
    int colourProperties = 0;
    // Starting at propertyOffset skips what Theme inherits, such as QObject's objectName.
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const auto property = meta.property(index);
        // A colour property is either one QColor or a list. Each QVariantList property is taken to
        // hold colours, so a list of anything else would be judged as colours too.
        const bool one = property.metaType() == QMetaType::fromType<QColor>();
        if (!one && property.metaType() != QMetaType::fromType<QVariantList>())
            continue;
        ++colourProperties;
        const auto use = Theme::colourUse(property.name());
        // A colour property that colourUse does not name stops the test here, before any of its
        // modes is judged.
        ASSERT_TRUE(use) << property.name() << " is a colour of the theme that Theme::colourUse does not name; say what it is drawn as";
        for (auto mode : kAllThemeModes) {
            Theme theme(mode, nullptr);
            const auto value = property.read(&theme);
            std::vector<Rgba> colours;
            if (one)
                colours.push_back(fromQColor(value.value<QColor>()));
            // A single QColor converts to an empty list, so this loop adds nothing for it.
            for (const auto& item : value.toList())
                colours.push_back(fromQColor(item.value<QColor>()));
            // Without this an empty list would pass, as the loop below would judge nothing.
            ASSERT_FALSE(colours.empty()) << property.name();
            for (const auto& colour : colours) {
                const std::string where = std::string(property.name()) + " in " + std::string(displayName(mode)) + ": " + described(colour);
                if (*use == ColourUse::text) {
                    EXPECT_GE(worstContrastOnSurfaces(mode, colour), kTextContrast) << where;
                }
                if (*use == ColourUse::mark) {
                    EXPECT_GE(worstContrastOnMarkGrounds(mode, colour), kMarkContrast) << where;
                }
                if (*use == ColourUse::ground) {
                    // A see-through ground is seen mixed with what lies under it, so it is laid
                    // over the opaque content background before the search. Black at 0.03 over
                    // white, for instance, becomes 0.97 in each channel.
                    const auto laid = colour.alpha >= 1 ? colour : over(colour, contentBackground(mode).withOpacity(1));
                    const auto grounds = surfaces(mode);
                    EXPECT_TRUE(std::ranges::any_of(grounds, [&](const Rgba& ground) { return near(ground, laid); }))
                        << where << " is a ground the texts are not judged on; add it to Legibility's surfaces";
                }
            }
        }
    }
    // Guards the walk itself: if the type filter stopped matching, no colour would be judged and
    // the loop would pass in silence.
    EXPECT_GE(colourProperties, 16);
    EXPECT_EQ(Theme::colourUse("noSuchColour"), std::nullopt);
}

// The surface view is taken while the mode is glass and read again after the switch to white. It
// must still give the white tint of glass, while a view taken after the switch gives the black
// tint.
TEST(ThemeTest, ReSettingTheSameModeEmitsNothingAndEarlierTokenViewsKeepTheirMode)
{
    Theme theme(themeModeFrom("steel"), nullptr);
    EXPECT_EQ(theme.themeMode(), ThemeMode::glass);
    QSignalSpy changes(&theme, &Theme::modeChanged);

    auto glassSurface = theme.surface();
    theme.setThemeMode(ThemeMode::glass);
    EXPECT_EQ(changes.count(), 0);
    // The name resolves to glass, which is already set, so the signal count stays at 0 although
    // the string is not the mode's own name.
    theme.setModeName(QStringLiteral("steel"));
    EXPECT_EQ(changes.count(), 0);

    theme.setThemeMode(ThemeMode::white);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(theme.textSecondary(), toQColor(secondaryText(ThemeMode::white)));
    EXPECT_EQ(theme.surface().card(), kBlack.withOpacity(0.03));
    EXPECT_EQ(glassSurface.card(), kWhite.withOpacity(0.04));
    EXPECT_EQ(theme.radius().loose, 16);
    EXPECT_EQ(theme.typography().title.pointSize, 15);
    EXPECT_EQ(theme.canvasBackgroundHex(), QStringLiteral("#ffffff"));
}

// Raw values are matched by exact case: "full" is a size, "Full" is only its label.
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
    // QGuiApplication keeps referring to argc and argv, so they are locals declared before it and
    // outlive it. Fonts can be queried only once it exists.
    int argc = 1;
    char name[] = "KivThemeTests";
    char* argv[] = { name, nullptr };
    QGuiApplication app(argc, argv);

    QFont font(QString::fromUtf8(kSymbolFontFamily));
    auto raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Qt may substitute another family for a missing font and still give a valid QRawFont, so the
    // name is checked as well.
    ASSERT_EQ(raw.familyName(), QString::fromUtf8(kSymbolFontFamily)) << "install fonts-material-design-icons-iconfont";
    for (const auto& symbol : knownSymbolNames()) {
        auto glyph = QString::fromStdString(symbolGlyph(symbol));
        // One UTF-16 unit is required, because the next check looks at the first unit only.
        ASSERT_EQ(glyph.size(), 1) << symbol;
        EXPECT_TRUE(raw.supportsCharacter(glyph.at(0))) << symbol;
    }
    EXPECT_EQ(symbolGlyph("no.such.symbol"), "");
    EXPECT_EQ(pageLeadingGutter("diagonal", false), 20);
}
