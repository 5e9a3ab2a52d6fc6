/*
 * Holds the fixed table of symbol names offered for a module's icon and narrows it by a search
 * text. The table is built on first use and never changes; a search walks it and returns copies,
 * so a caller may alter its result without touching the table. Categories and names keep the
 * table's order in a filtered result.
 */
#include "KivDidOduraWorkspace/IconCatalog.h"

#include "KivText/Text.h"

namespace kiv::didodura::workspace {

const std::vector<IconCategory>& allIconCategories()
{
    // A function-local static is initialised once, even when threads race for the first call, and
    // the returned reference stays valid until the program's statics are destroyed. Some names
    // stand in more than one category, such as "atom" in Modules and in Science & Math, so a name
    // alone does not identify an entry; the category is needed with it.
    static const std::vector<IconCategory> categories {
        { "Modules", { "shippingbox", "cube", "cube.box", "shippingbox.fill", "cube.fill", "puzzlepiece", "puzzlepiece.fill", "rectangle.stack",
                         "square.stack.3d.up", "square.grid.3x3.fill", "circle.grid.3x3", "infinity", "atom", "sparkles", "wand.and.stars", "lightbulb" } },
        { "Communication", { "bubble.left", "bubble.left.fill", "bubble.left.and.bubble.right.fill", "message", "message.fill", "envelope",
                               "envelope.fill", "phone", "phone.fill", "mic", "mic.fill", "speaker.wave.2", "antenna.radiowaves.left.and.right", "wifi",
                               "dot.radiowaves.left.and.right" } },
        { "Media", { "photo", "photo.fill", "photo.on.rectangle", "camera", "camera.fill", "video", "video.fill", "film", "film.fill", "music.note",
                       "music.note.list", "play.circle", "play.circle.fill", "headphones", "waveform", "waveform.circle", "tv" } },
        { "Art & Design", { "paintbrush", "paintbrush.fill", "paintpalette", "paintpalette.fill", "scribble", "pencil", "pencil.tip",
                              "pencil.and.ruler", "ruler", "compass.drawing", "rectangle.dashed", "scribble.variable", "swatchpalette", "eyedropper",
                              "circle.lefthalf.filled" } },
        { "Science & Math", { "function", "x.squareroot", "sum", "percent", "atom", "molecule", "testtube.2", "flask", "thermometer.medium",
                                "snowflake", "leaf", "leaf.fill", "drop", "drop.fill", "tornado", "moon.stars" } },
        { "Code & Build", { "hammer", "hammer.fill", "wrench", "wrench.fill", "screwdriver", "gearshape", "gearshape.fill", "gearshape.2", "terminal",
                              "chevron.left.forwardslash.chevron.right", "curlybraces", "doc.text", "doc.plaintext" } },
        { "Documents", { "doc", "doc.fill", "doc.richtext", "doc.text.fill", "doc.on.doc", "folder", "folder.fill", "tray", "tray.fill", "archivebox",
                           "books.vertical", "book", "book.fill", "bookmark", "bookmark.fill" } },
        { "Time", { "clock", "clock.fill", "alarm", "alarm.fill", "timer", "stopwatch", "calendar", "calendar.badge.clock", "hourglass",
                      "hourglass.bottomhalf.filled", "moon", "sun.max", "sun.max.fill", "sunrise", "sunset" } },
        { "Mind & Health", { "brain", "brain.head.profile", "heart", "heart.fill", "lungs", "lungs.fill", "eye", "eye.fill", "ear", "person",
                               "person.fill", "person.2", "person.2.fill", "figure.run", "figure.walk", "bed.double" } },
        { "Nature", { "tree", "leaf", "flame", "flame.fill", "drop", "drop.fill", "cloud", "cloud.fill", "cloud.rain", "cloud.bolt", "sparkles",
                        "moon.stars", "sun.max.fill", "globe", "mountain.2", "mountain.2.fill" } },
        { "Travel & Place", { "map", "map.fill", "location", "location.fill", "mappin", "mappin.and.ellipse", "house", "house.fill", "building.2",
                                "building.columns", "globe.americas", "globe.europe.africa", "airplane", "car", "car.fill" } },
        { "Money & Trade", { "dollarsign.circle", "dollarsign.circle.fill", "creditcard", "creditcard.fill", "cart", "cart.fill", "bag", "bag.fill",
                               "tag", "tag.fill", "chart.bar", "chart.bar.fill", "chart.line.uptrend.xyaxis" } },
        { "Game & Play", { "gamecontroller", "gamecontroller.fill", "die.face.5", "die.face.5.fill", "dice", "dice.fill", "trophy", "trophy.fill",
                             "medal", "medal.fill", "rosette", "flag", "flag.fill", "target" } },
        { "Symbols", { "star", "star.fill", "heart", "heart.fill", "circle", "circle.fill", "square", "square.fill", "triangle", "triangle.fill",
                         "hexagon", "hexagon.fill", "diamond", "diamond.fill", "seal", "seal.fill" } },
        { "Direction", { "arrow.up", "arrow.down", "arrow.left", "arrow.right", "arrow.up.right", "arrow.up.right.square",
                           "arrow.triangle.2.circlepath", "arrow.clockwise", "arrow.counterclockwise", "arrow.up.arrow.down", "chevron.up",
                           "chevron.down", "chevron.left", "chevron.right" } },
    };
    return categories;
}

std::vector<IconCategory> filteredIconCategories(std::string_view query)
{
    // Only the ends are trimmed. " Heart " becomes "heart" and matches, while "heart fill" keeps
    // its inner space and finds nothing, because the names are joined by dots.
    auto needle = text::lowercased(text::trimmedWhitespace(query));
    // Tested after trimming, so a query of spaces counts as blank too. The return by value copies
    // the whole table.
    if (needle.empty())
        return allIconCategories();
    std::vector<IconCategory> kept;
    for (const auto& category : allIconCategories()) {
        // Starts with the title and no icons, so the loop below adds only the matches.
        IconCategory matching { category.title, {} };
        // The match may begin anywhere in a name: "car" finds "car" and "car.fill" under Travel &
        // Place, but also "creditcard" and "cart" under Money & Trade. Lower-casing the name as
        // well keeps the comparison right should an entry with capitals be added.
        for (const auto& icon : category.icons)
            if (text::lowercased(icon).find(needle) != std::string::npos)
                matching.icons.push_back(icon);
        // A category without a match is dropped, so no title appears over an empty group. "moon"
        // leaves three: Science & Math, Time and Nature.
        if (!matching.icons.empty())
            kept.push_back(std::move(matching));
    }
    // Empty when no name matches, unlike the blank query, which gives the full table.
    return kept;
}

} // namespace kiv::didodura::workspace
