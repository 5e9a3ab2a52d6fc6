/*
 * Turns system symbol names into icon font glyphs and gives the card sizes and page gutters their
 * values. A symbol name goes through one lookup in a constant table, and the code point found is
 * encoded as UTF-8 for text drawn in the icon font; listing the known names walks the same table.
 * The card size functions hang together through the enum: its numeric order gives the column span,
 * and parsing compares against the very strings that are written out. The table is the one piece
 * of shared state, and since it is constant once built, the calls need no order.
 */
#include "KivTheme/LayoutKit.h"

#include <map>

namespace kiv::theme {

namespace {

// System symbol names used across the desktop, mapped to Material Icons
// code points.
const std::map<std::string_view, char32_t>& symbolTable()
{
    // Built on the first call and never changed afterwards; the language makes that first
    // construction thread-safe, so later lookups need no lock. The keys are views of string
    // literals, which live as long as the process, so a key viewing a temporary string must not be
    // added here. Each key holds one code point: a name listed in two groups, as scribble.variable
    // is, must carry the same value in both, since just one of the two entries is kept. Different
    // names may share a glyph, as gearshape and gearshape.fill do with 0xe8b8, so a glyph does not
    // lead back to one name.
    static const std::map<std::string_view, char32_t> table {
        { "gearshape", 0xe8b8 },
        { "gearshape.fill", 0xe8b8 },
        { "chevron.left", 0xe5cb },
        { "chevron.right", 0xe5cc },
        { "chevron.up", 0xe5ce },
        { "chevron.down", 0xe5cf },
        { "chevron.backward", 0xe5cb },
        { "chevron.forward", 0xe5cc },
        { "arrow.up.arrow.down", 0xe8d5 },
        { "photo.fill", 0xe410 },
        { "sparkles", 0xe65f },
        { "line.3.horizontal", 0xe25d },
        { "checkmark", 0xe5ca },
        { "rectangle.split.2x1", 0xe949 },
        { "xmark", 0xe5cd },
        { "plus", 0xe145 },
        { "trash", 0xe872 },
        { "magnifyingglass", 0xe8b6 },
        { "folder", 0xe2c7 },
        { "folder.fill", 0xe2c7 },
        { "folder.badge.plus", 0xe2cc },
        { "pencil", 0xe3c9 },
        { "plus.circle.fill", 0xe147 },
        { "circle", 0xe836 },
        { "house", 0xe88a },
        { "message", 0xe0b7 },
        { "bubble.left.and.bubble.right", 0xe0bf },
        { "brain", 0xea4a },
        { "brain.head.profile", 0xea4a },
        { "photo", 0xe3f4 },
        { "photo.on.rectangle", 0xe413 },
        { "person", 0xe7fd },
        { "person.2", 0xe7fb },
        { "waveform", 0xe1b8 },
        { "square.grid.2x2", 0xe9b0 },
        { "bolt", 0xea0b },
        { "info.circle", 0xe88e },
        { "exclamationmark.triangle", 0xe002 },
        { "book", 0xea19 },
        { "clock", 0xe8b5 },
        { "clock.arrow.circlepath", 0xe889 },
        { "cpu", 0xe322 },
        { "cpu.fill", 0xe322 },
        { "checkmark.shield.fill", 0xe8e8 },
        { "globe", 0xe894 },
        { "paintbrush", 0xe3ae },
        { "doc.text", 0xe873 },
        { "doc.text.magnifyingglass", 0xe880 },
        { "doc.on.doc", 0xe14d },
        { "paintpalette", 0xe40a },
        { "arrow.clockwise", 0xe5d5 },
        { "square.and.arrow.up", 0xe6b8 },
        { "play.fill", 0xe037 },
        { "pause.fill", 0xe034 },
        { "stop.fill", 0xe047 },
        { "mic", 0xe029 },
        { "bell", 0xe7f4 },
        { "bell.fill", 0xe7f4 },
        { "lock", 0xe897 },
        { "eye", 0xe8f4 },
        { "star", 0xe838 },
        { "slider.horizontal.3", 0xe429 },
        { "puzzlepiece", 0xe87b },
        { "bag", 0xea12 },
        { "music.note", 0xe405 },
        { "film", 0xe02c },
        { "chevron.left.forwardslash.chevron.right", 0xe86f },
        { "terminal", 0xeb8e },
        { "cloud", 0xe2bd },
        { "icloud", 0xe2bd },
        { "list.bullet", 0xe241 },
        { "chart.line.uptrend.xyaxis", 0xe922 },
        { "figure.run", 0xeb43 },
        { "note.text", 0xe06f },
        { "square.and.pencil", 0xe745 },
        { "circle.dotted", 0xe836 },
        { "checkmark.circle.fill", 0xe86c },
        { "exclamationmark.triangle.fill", 0xe002 },
        { "photo.on.rectangle.angled", 0xe413 },
        { "wand.and.stars", 0xe663 },
        { "wand.and.sparkles", 0xe663 },
        { "pencil.tip.crop.circle", 0xe3c9 },
        { "person.crop.circle", 0xe853 },
        { "checkmark.seal.fill", 0xe8e8 },
        { "questionmark.seal", 0xf014 },
        { "hand.thumbsup", 0xe9f3 },
        { "hand.thumbsup.fill", 0xe8dc },
        { "xmark.octagon.fill", 0xe99a },
        { "exclamationmark.octagon.fill", 0xe160 },
        { "octagon.fill", 0xe160 },
        { "triangle.fill", 0xe002 },
        { "clock.fill", 0xe924 },
        { "arrow.uturn.backward", 0xe166 },
        { "lock.shield", 0xe32a },
        { "theatermasks", 0xe7f2 },
        { "shield.lefthalf.filled", 0xe32a },
        { "wrench.and.screwdriver", 0xe869 },
        { "power", 0xe8ac },
        { "arrow.counterclockwise", 0xe8b3 },
        // The built-in apps.
        { "books.vertical.fill", 0xe02f },
        { "shippingbox", 0xe1a1 },
        { "person.2.fill", 0xe7ef },
        { "bubble.left.and.bubble.right.fill", 0xe0bf },
        { "globe.americas", 0xe80b },
        { "waveform.path.ecg", 0xeaa2 },
        { "figure.strengthtraining.traditional", 0xeb43 },
        { "key.radiowaves.forward", 0xe0da },
        { "cube.transparent", 0xe9fe },
        { "gearshape.2", 0xf05e },
        { "gearshape.2.fill", 0xf05e },
        { "key.horizontal", 0xe0da },
        { "at.badge.checkmark", 0xe0e6 },
        { "creditcard", 0xe870 },
        { "arrow.uturn.backward.circle.fill", 0xe166 },
        { "questionmark.app", 0xe8fd },
        { "questionmark.app.dashed", 0xe8fd },
        { "doc.richtext", 0xef42 },
        // The dock's tile menu and the shell's panels.
        { "arrow.up.right.square", 0xe89e },
        { "paperplane", 0xe163 },
        { "paperplane.fill", 0xe163 },
        { "number", 0xe9ef },
        { "phone.fill", 0xe0cd },
        { "minus.circle", 0xe15d },
        { "checkmark.circle", 0xe92d },
        { "plus.app", 0xe146 },
        { "square.and.arrow.down", 0xf090 },
        // The title bar and the Logs window.
        { "arrow.down.circle", 0xf181 },
        { "arrow.down.circle.fill", 0xf000 },
        { "ladybug.fill", 0xe868 },
        { "hammer.fill", 0xea3c },
        { "xmark.circle.fill", 0xe5c9 },
        // The agents' capability categories.
        { "calendar", 0xe935 },
        { "cursorarrow.click.2", 0xe762 },
        { "camera.viewfinder", 0xe3b4 },
        { "doc.on.clipboard", 0xe14f },
        { "network", 0xeb2f },
        { "applescript", 0xef54 },
        { "safari", 0xe87a },
        { "arrow.triangle.branch", 0xf184 },
        { "paintbrush.pointed", 0xe746 },
        { "cube", 0xe9fe },
        // The Models app.
        { "cube.fill", 0xe9fe },
        { "arrow.up.right.circle", 0xf1e1 },
        { "person.3", 0xf233 },
        { "globe.desk", 0xe2db },
        { "point.3.connected.trianglepath.dotted", 0xe9f4 },
        { "command.square", 0xeae7 },
        { "envelope", 0xe158 },
        { "envelope.fill", 0xe158 },
        { "person.crop.rectangle.stack.fill", 0xe03f },
        { "arrow.triangle.turn.up.right.diamond.fill", 0xe52e },
        // The Chats app.
        { "sidebar.left", 0xf114 },
        { "sidebar.squares.left", 0xe66b },
        { "pin.fill", 0xf10d },
        { "lock.fill", 0xe897 },
        { "lock.open", 0xe898 },
        { "person.text.rectangle", 0xea67 },
        { "text.bubble", 0xe0d8 },
        // Floating panels.
        { "arrow.down.left", 0xf1e5 },
        { "arrow.down.right", 0xf1e4 },
        { "arrow.up.right", 0xf1e1 },
        { "ellipsis.bubble", 0xe0d8 },
        // Settings.
        // The Devices section, its detail sheet and the phone pairing panel.
        { "iphone.and.arrow.forward", 0xe0e7 },
        { "iphone.and.arrow.right.outward", 0xe0e7 },
        { "ipad", 0xe331 },
        { "desktopcomputer", 0xe30c },
        { "antenna.radiowaves.left.and.right", 0xe1e2 },
        { "questionmark.circle", 0xe8fd },
        { "iphone.slash", 0xe0db },
        { "link.badge.plus", 0xe157 },
        { "person.crop.circle.badge.checkmark", 0xe174 },
        { "person.crop.circle.badge.questionmark", 0xe7ff },
        { "iphone.gen3", 0xe325 },
        { "iphone.gen3.circle.fill", 0xe0d4 },
        { "info.circle.fill", 0xe88e },
        { "moon.stars.fill", 0xea46 },
        { "moon.zzz", 0xef44 },
        { "moon.zzz.fill", 0xef44 },
        { "sparkle.magnifyingglass", 0xe43f },
        { "arrow.down.right.and.arrow.up.left", 0xf1cf },
        { "person.fill", 0xe7fd },
        { "paintbrush.fill", 0xe3ae },
        { "arrow.triangle.2.circlepath", 0xe627 },
        // The Creations gallery's tiles, rows, drawer and menus.
        { "star.fill", 0xe838 },
        { "pencil.and.outline", 0xe3c9 },
        { "tag", 0xe892 },
        { "cube.transparent.fill", 0xe9fe },
        { "circle.grid.cross", 0xe3ec },
        { "circle.hexagongrid.fill", 0xe3a5 },
        { "scribble.variable", 0xe155 },
        { "square.stack.3d.up", 0xe53b },
        { "laptopcomputer.and.iphone", 0xe1b1 },
        { "dock.rectangle", 0xe30e },
        { "keyboard", 0xe312 },
        { "wave.3.right.circle.fill", 0xe1e2 },
        { "bolt.horizontal", 0xea0b },
        { "bolt.horizontal.circle", 0xea0b },
        { "video.fill", 0xe04b },
        { "message.fill", 0xe0c9 },
        { "text.bubble.fill", 0xe0d8 },
        { "bubble.left.and.text.bubble.right.fill", 0xe0bf },
        { "person.crop.circle.fill", 0xe853 },
        { "record.circle", 0xe837 },
        { "chart.bar.fill", 0xe26b },
        { "cloud.fill", 0xe2bd },
        { "eye.slash", 0xe8f5 },
        { "rectangle.leftthird.inset.filled", 0xe9f6 },
        { "arrow.up.left.and.arrow.down.right", 0xf1ce },
        { "plus.magnifyingglass", 0xe8ff },
        // The onboarding.
        { "person.crop.circle.fill.badge.checkmark", 0xe174 },
        { "shippingbox.fill", 0xe1a1 },
        { "key.fill", 0xe0da },
        { "rectangle.bottomthird.inset.filled", 0xe06c },
        { "rectangle.expand.vertical", 0xe5d7 },
        { "bolt.fill", 0xea0b },
        { "square.grid.2x2.fill", 0xe9b0 },
        { "rectangle.dock", 0xe30e },
        { "exclamationmark.circle.fill", 0xe000 },
        { "lock.shield.fill", 0xe32a },
        { "folder.badge.gearshape", 0xe617 },
        { "terminal.fill", 0xeb8e },
        { "internaldrive.fill", 0xe1db },
        { "hand.raised.fill", 0xe925 },
        { "largecircle.fill.circle", 0xe837 },
        // The Music Studio.
        { "record.circle.fill", 0xe061 },
        { "dial.high.fill", 0xe9e4 },
        { "waveform.path", 0xe6e1 },
        { "line.3.horizontal.decrease.circle", 0xe152 },
        { "metronome.fill", 0xe01b },
        { "plus.circle", 0xe148 },
        { "cursorarrow", 0xe323 },
        { "rectangle.on.rectangle.slash", 0xe53c },
        { "dot.radiowaves.left.and.right", 0xe1e2 },
        { "iphone", 0xe32c },
        { "iphone.radiowaves.left.and.right", 0xe0dd },
        // The message input row and the attachment tiles.
        { "paperclip", 0xe226 },
        { "arrow.up.circle.fill", 0xf182 },
        { "mic.fill", 0xe029 },
        { "mic.slash.fill", 0xe02b },
        { "speaker.fill", 0xe04e },
        { "speaker.slash.fill", 0xe04f },
        { "speaker.wave.2.fill", 0xe050 },
        { "doc", 0xe24d },
        { "doc.plaintext", 0xe873 },
        { "link", 0xe157 },
        { "video", 0xe04b },
        { "play.rectangle", 0xe63a },
        { "play.rectangle.fill", 0xe63a },
        { "hourglass", 0xe88b },
        { "antenna.radiowaves.left.and.right.slash", 0xe0ce },
        { "qrcode", 0xe3c2 },
        { "qrcode.viewfinder", 0xe3af },
        { "xmark.circle", 0xe5c9 },
        { "stop.circle", 0xe047 },
        { "video.slash", 0xe04c },
        { "exclamationmark.shield.fill", 0xe32a },
        { "icloud.slash", 0xe2c1 },
        { "tray", 0xe156 },
        { "tray.and.arrow.down", 0xe168 },
        { "doc.badge.ellipsis", 0xe151 },
        { "doc.text.fill", 0xe873 },
        { "rectangle.stack", 0xe53b },
        { "textformat", 0xe262 },
        // The web designer's preview, code editor and file tree.
        { "doc.badge.plus", 0xe89c },
        { "chevron.left.slash.chevron.right", 0xe86f },
        { "curlybraces", 0xead3 },
        { "list.bullet.indent", 0xe241 },
        { "scribble.variable", 0xe155 },
        { "doc.zipper", 0xeb2c },
        { "plus.rectangle.on.rectangle", 0xe39d },
        { "doc.questionmark", 0xe8fd },
        // The World app's overlay and mesh panel.
        { "network.slash", 0xe1da },
        { "wifi", 0xe63e },
        { "wifi.slash", 0xe1da },
        // The memory editor and the Wiki.
        { "pin", 0xf10d },
        { "pin.slash", 0xf10d },
        { "books.vertical", 0xe02f },
        // The Activity app's sections and mesh rows.
        { "server.rack", 0xe875 },
        { "link.circle", 0xe157 },
        { "checklist", 0xe862 },
        { "wave.3.right", 0xe1e2 },
        // The Quick Notes sheet's sidebar.
        { "tray.full", 0xe156 },
        // The Legacy Capsule's seal.
        { "seal.fill", 0xe8e8 },
        // The module icon picker's catalogue.
        { "airplane", 0xe539 },
        { "alarm", 0xe855 },
        { "alarm.fill", 0xe858 },
        { "archivebox", 0xe149 },
        { "arrow.down", 0xe5db },
        { "arrow.left", 0xe5c4 },
        { "arrow.right", 0xe5c8 },
        { "arrow.up", 0xe5d8 },
        { "atom", 0xe9f4 },
        { "bag.fill", 0xf1cc },
        { "bed.double", 0xea45 },
        { "book.fill", 0xe865 },
        { "bookmark", 0xe867 },
        { "bookmark.fill", 0xe866 },
        { "bubble.left", 0xe0cb },
        { "bubble.left.fill", 0xe0ca },
        { "building.2", 0xea40 },
        { "building.columns", 0xe84f },
        { "calendar.badge.clock", 0xf1bb },
        { "camera", 0xe412 },
        { "camera.fill", 0xe3b0 },
        { "car", 0xe531 },
        { "car.fill", 0xeff7 },
        { "cart", 0xe8cc },
        { "cart.fill", 0xe8cc },
        { "chart.bar", 0xe26b },
        { "circle.fill", 0xef4a },
        { "circle.grid.3x3", 0xe5c3 },
        { "circle.lefthalf.filled", 0xeb37 },
        { "cloud.bolt", 0xebdb },
        { "cloud.rain", 0xf1ad },
        { "compass.drawing", 0xea3b },
        { "creditcard.fill", 0xe870 },
        { "cube.box", 0xe1a1 },
        { "diamond", 0xead5 },
        { "diamond.fill", 0xead5 },
        { "dice", 0xeb40 },
        { "dice.fill", 0xeb40 },
        { "die.face.5", 0xeb40 },
        { "die.face.5.fill", 0xeb40 },
        { "doc.fill", 0xe873 },
        { "dollarsign.circle", 0xf041 },
        { "dollarsign.circle.fill", 0xe263 },
        { "drop", 0xe798 },
        { "drop.fill", 0xe798 },
        { "ear", 0xe023 },
        { "eye.fill", 0xe8f4 },
        { "eyedropper", 0xe3b8 },
        { "figure.walk", 0xe536 },
        { "film.fill", 0xe02c },
        { "flag", 0xe16e },
        { "flag.fill", 0xe153 },
        { "flame", 0xe80e },
        { "flame.fill", 0xef55 },
        { "flask", 0xea4b },
        { "function", 0xea5f },
        { "gamecontroller", 0xea28 },
        { "gamecontroller.fill", 0xea28 },
        { "globe.europe.africa", 0xe80b },
        { "hammer", 0xf10b },
        { "headphones", 0xf01f },
        { "heart", 0xe87e },
        { "heart.fill", 0xe87d },
        { "hexagon", 0xeb39 },
        { "hexagon.fill", 0xeb39 },
        { "hourglass.bottomhalf.filled", 0xea5c },
        { "house.fill", 0xe88a },
        { "infinity", 0xeb3d },
        { "leaf", 0xea35 },
        { "leaf.fill", 0xea35 },
        { "lightbulb", 0xe0f0 },
        { "location", 0xe569 },
        { "location.fill", 0xe55d },
        { "lungs", 0xefd8 },
        { "lungs.fill", 0xefd8 },
        { "map", 0xe55b },
        { "map.fill", 0xe55b },
        { "mappin", 0xe55f },
        { "mappin.and.ellipse", 0xe55e },
        { "medal", 0xea3f },
        { "medal.fill", 0xea3f },
        { "molecule", 0xe6dd },
        { "moon", 0xe51c },
        { "moon.stars", 0xea46 },
        { "mountain.2", 0xe564 },
        { "mountain.2.fill", 0xe3f7 },
        { "music.note.list", 0xe03d },
        { "paintpalette.fill", 0xe40a },
        { "pencil.and.ruler", 0xf10a },
        { "pencil.tip", 0xe3c9 },
        { "percent", 0xeb58 },
        { "phone", 0xe0cd },
        { "play.circle", 0xe039 },
        { "play.circle.fill", 0xe038 },
        { "puzzlepiece.fill", 0xe87b },
        { "rectangle.dashed", 0xe3c2 },
        { "rosette", 0xe7af },
        { "ruler", 0xe41c },
        { "screwdriver", 0xea3c },
        { "scribble", 0xe155 },
        { "seal", 0xef76 },
        { "snowflake", 0xeb3b },
        { "speaker.wave.2", 0xe050 },
        { "square", 0xe3c6 },
        { "square.fill", 0xeb36 },
        { "square.grid.3x3.fill", 0xe3ec },
        { "stopwatch", 0xe425 },
        { "sum", 0xe24a },
        { "sun.max", 0xe518 },
        { "sun.max.fill", 0xe430 },
        { "sunrise", 0xe1c6 },
        { "sunset", 0xe3a9 },
        { "swatchpalette", 0xe3b7 },
        { "tag.fill", 0xf05b },
        { "target", 0xe39e },
        { "testtube.2", 0xea3a },
        { "thermometer.medium", 0xf076 },
        { "timer", 0xe425 },
        { "tornado", 0xe199 },
        { "tray.fill", 0xe156 },
        { "tree", 0xea63 },
        { "triangle", 0xe86b },
        { "trophy", 0xea23 },
        { "trophy.fill", 0xea23 },
        { "tv", 0xe333 },
        { "waveform.circle", 0xe1b8 },
        { "wrench", 0xe869 },
        { "wrench.fill", 0xe869 },
        { "x.squareroot", 0xea49 },
    };
    return table;
}

// Encodes one code point by its size: below 0x80 as one byte, below 0x800 as two, otherwise as
// three. The gearshape glyph 0xe8b8 is 1110 100010 111000 in bits, which gives EE A2 B8. Nothing
// is checked here, so the caller must pass a value up to 0xFFFF: the three-byte form has room for
// sixteen bits, and a larger value would spill into the marker bits of its first byte.
std::string utf8(char32_t codePoint)
{
    std::string text;
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // The branch bound leaves at most five bits after the shift, so they fit beside the 110
        // marker with no mask: 0xE9 shifts to 3 and gives C3, and its low six bits then give A9.
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // Every icon font code point lies in the Basic Multilingual Plane.
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        // Unlike the first byte, this one needs the mask, because the shift by six leaves the top
        // four bits in place. For 0xe8b8 the shift gives 0x3A2, the mask cuts that to 0x22, and
        // the marker makes it A2.
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        // The last six bits, 0x38 in that example, become B8. The order of the three appends
        // matters, since UTF-8 runs from the highest bits to the lowest.
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return text;
}

} // namespace

// These are the strings cardSizeFromRawValue accepts, so changing one here also makes text in the
// old spelling stop parsing. Each is a literal, so the returned view needs no owner and stays
// valid for the life of the process.
std::string_view rawValue(CardSize size)
{
    switch (size) {
    case CardSize::small:
        return "small";
    case CardSize::medium:
        return "medium";
    case CardSize::large:
        return "large";
    case CardSize::full:
        return "full";
    }
    // Reached just by a value outside the four enumerators, such as one cast from the number 9; it
    // then reads as the smallest size, while gridSpan would still give 10 for it.
    return "small";
}

// A second set of strings, apart from rawValue: cardSizeFromRawValue does not accept them, so S or
// Full cannot be turned back into a size, and a label can be reworded without affecting parsing.
std::string_view label(CardSize size)
{
    switch (size) {
    case CardSize::small:
        return "S";
    case CardSize::medium:
        return "M";
    case CardSize::large:
        return "L";
    case CardSize::full:
        return "Full";
    }
    return "S";
}

// Takes the span from the enumerator's position: small is 0 and gives 1, while full is 3 and gives
// 4. Reordering the enum, or inserting a size between two others, therefore changes the spans of
// the sizes that move, as does giving an enumerator an explicit number. No clamp is applied, so
// the result is sure to lie in 1 to 4 just for the four declared sizes.
int gridSpan(CardSize size)
{
    return static_cast<int>(size) + 1;
}

// Runs through the sizes and compares the text with what rawValue gives for each, so the spelling
// is kept in one place and the four sizes survive the round trip. A size missing from
// kAllCardSizes would not be found here, so the array must grow with the enum. Empty text, Small
// with a capital or a name with a space around it matches nothing.
std::optional<CardSize> cardSizeFromRawValue(std::string_view text)
{
    for (auto size : kAllCardSizes) {
        if (rawValue(size) == text)
            return size;
    }
    return std::nullopt;
}

// Both parameters are left unnamed because the result does not depend on them: left with auto-hide
// on gives the same 20 points as bottom with it off. The value comes from pinnedSideGutter, not
// from horizontalPadding, which holds the same number but is a separate constant, so changing that
// one leaves the gutters alone.
double pageLeadingGutter(std::string_view, bool)
{
    return PageMetrics::pinnedSideGutter;
}

// Reads the same constant as pageLeadingGutter, so the two sides stay equal, and together they
// come to 40 points.
double pageTrailingGutter(std::string_view, bool)
{
    return PageMetrics::pinnedSideGutter;
}

// Looks the name up as it stands, with case counting and no fallback from a variant to its base
// name: ear has an entry but ear.fill has none and gives the empty string, so each variant needs
// its own line in the table. A hit is encoded afresh on each call into a string the caller owns;
// for plus, 0xe145 becomes EE 85 85.
std::string symbolGlyph(std::string_view symbolName)
{
    auto found = symbolTable().find(symbolName);
    // Has to come before the entry is read, since the end iterator refers to no entry. A caller
    // can tell a miss by the empty result, because every code point in the table encodes to three
    // bytes.
    if (found == symbolTable().end())
        return {};
    return utf8(found->second);
}

// Copies the keys into strings the caller owns, so the list can be changed without touching the
// table. The names come in the map's byte order, not in the order of the groups above: airplane is
// first and xmark.octagon.fill last. A name written twice in the table appears once, and each name
// returned gives a non-empty result from symbolGlyph.
std::vector<std::string> knownSymbolNames()
{
    std::vector<std::string> names;
    // A string is not made from a view implicitly, so push_back would not compile here;
    // emplace_back calls the explicit constructor, which copies the characters.
    for (const auto& [name, codePoint] : symbolTable())
        names.emplace_back(name);
    return names;
}

} // namespace kiv::theme
