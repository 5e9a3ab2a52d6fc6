#pragma once

// The X server's own screen, as a person in front of it sees it: the root
// window's pixels read through xcb (what the server shows, composited or
// not, never a window's scene graph), the words tesseract reads on a part of
// it, and the X server's own pointer and keyboard driven by xdotool.

#include "DesktopTestSupport.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::desktop::test {

// The root window's pixels as the X server holds them now; a null image when
// the server hands none over.
inline QImage grabXScreen()
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return {};
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    const auto cookie = xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> image(xcb_get_image_reply(x.get(), cookie, nullptr), std::free);
    // A 24- or 32-bit screen keeps each pixel in four bytes, blue first.
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    if (!image || (image->depth != 24 && image->depth != 32) || xcb_get_image_data_length(image.get()) < width * height * 4)
        return {};
    return QImage(xcb_get_image_data(image.get()), width, height, width * 4, QImage::Format_RGB32).copy();
}

// Kept in screenshots/<name>.png, for the person who reads the run.
inline void keepXScreen(const QImage& shot, const QString& name)
{
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/" + name + ".png")) << name.toStdString();
}

// Where `item` of `window` shows on the X screen.
inline QRect onXScreen(const QQuickWindow& window, const QQuickItem& item)
{
    const auto scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toAlignedRect();
    return QRect(window.mapToGlobal(scene.topLeft()), scene.size());
}

// `area` of `shot` as tesseract reads it best: dark text on a light ground
// (its own case) at twice the size, since the desktop's 11 to 13 pixel text
// is small for it.
inline QImage readableArea(const QImage& shot, const QRect& area)
{
    auto part = shot.copy(area).convertToFormat(QImage::Format_Grayscale8);
    long long sum = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            sum += part.constScanLine(y)[x];
    const auto pixels = std::max<long long>(1, static_cast<long long>(part.width()) * part.height());
    if (sum / pixels < 128)
        part.invertPixels();
    return part.scaled(part.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A word tesseract found, its box in screen pixels, and the
// "block.paragraph.line" of the page it put the word on.
struct WordRead {
    std::string text;
    QRect box;
    std::string line;
};

// tesseract reading the picture at `path` with `arguments` after its
// output's name. One thread: its OpenMP threads spin while they wait, so a
// few readings at once beside other work (several tests on one machine, the
// busy loops of busy-test) each took a minute and a half instead of a third
// of a second.
inline process::SpawnOptions tesseractReading(const std::string& path, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { path, "stdout" });
    return { .program = "tesseract",
        .arguments = std::move(arguments),
        .pathSearch = process::PathSearch::Yes,
        .environmentMode = process::EnvironmentMode::Extend,
        .environment = { { "OMP_THREAD_LIMIT", "1" } } };
}

// Every word tesseract finds in `doubled`, an area at twice its size whose
// top left corner is `origin` on the screen.
inline std::vector<WordRead> wordsRead(const QImage& doubled, QPoint origin)
{
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/area.png";
    if (!doubled.save(QString::fromStdString(path)))
        return {};
    auto read = process::run(tesseractReading(path, { "--psm", "11", "tsv" }), { .timeout = std::chrono::seconds(120) });
    if (!read || !read->status.success())
        return {};
    std::vector<WordRead> words;
    std::istringstream rows(read->standardOutput);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::vector<std::string> cells;
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        // level, page, block, paragraph, line, word, left, top, width, height, confidence, text
        if (cells.size() < 12 || cells[0] != "5")
            continue;
        words.push_back({ cells[11],
            QRect(origin.x() + std::stoi(cells[6]) / 2, origin.y() + std::stoi(cells[7]) / 2, std::stoi(cells[8]) / 2, std::stoi(cells[9]) / 2),
            cells[2] + "." + cells[3] + "." + cells[4] });
    }
    return words;
}

// The text tesseract reads in `area` of `shot`, made readable as above.
inline std::string readText(const QImage& shot, const QRect& area)
{
    const auto part = readableArea(shot, area);
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/area.png";
    if (!part.save(QString::fromStdString(path)))
        return {};
    // Run beside the event loop, which goes on drawing the windows.
    auto read = std::async(std::launch::async, [&path] {
        return process::run(tesseractReading(path, { "--psm", "6" }), { .timeout = std::chrono::seconds(120) });
    });
    waitFor([&read] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(150));
    auto result = read.get();
    // A reading the machine's load made give up (or a signal ended) is no
    // reading: the callers grab and read again within their own wait.
    if (result && (result->timedOut || result->status.kind == process::ExitStatus::Kind::Signaled)) {
        std::cerr << "tesseract gave no reading after " << result->duration.count() << " ms; reading again\n";
        return {};
    }
    EXPECT_TRUE(result && result->status.success()) << "tesseract (./kiv.sh test installs tesseract-ocr) could not read the screen: "
                                                   << (result ? result->standardError : result.error().message);
    return result ? result->standardOutput : std::string();
}

// The letters and digits of `text`, lower case: what a reading keeps of a
// sentence whatever it makes of its spaces and punctuation.
inline std::string lettersOf(std::string_view text)
{
    std::string letters;
    for (unsigned char c : text)
        if (std::isalnum(c))
            letters.push_back(static_cast<char>(std::tolower(c)));
    return letters;
}

// Whether the reading of `area` holds `sentence`.
inline bool showsText(const QImage& shot, const QRect& area, std::string_view sentence)
{
    return lettersOf(readText(shot, area)).find(lettersOf(sentence)) != std::string::npos;
}

// Every word tesseract reads in `area` of `shot`, boxed in screen pixels.
// The area is read as dark text on a light ground at twice its size, as
// readText reads it.
// Where tesseract reads `word` in `area` of `shot`, in screen pixels.
// `lowest` takes the one lowest on the screen where the word shows more than once.
inline std::vector<WordRead> wordsOnScreen(const QImage& shot, const QRect& area)
{
    auto part = shot.copy(area).convertToFormat(QImage::Format_Grayscale8);
    part.invertPixels();
    part = part.scaled(part.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return wordsRead(part, area.topLeft());
}

inline std::optional<QRect> wordOnScreen(const QImage& shot, const QRect& area, std::string_view word, bool lowest = false)
{
    std::optional<QRect> found;
    for (const auto& read : wordsOnScreen(shot, area))
        if (lettersOf(read.text) == lettersOf(word)) {
            if (!lowest)
                return read.box;
            if (!found || read.box.top() > found->top())
                found = read.box;
        }
    return found;
}

// Grabs the X screen until `area` reads `text`, each grab after a frame of
// `window` (the X server shows a frame a moment after it is swapped); the
// last grab, which fails the test when it never read the text.
inline QImage xScreenShowing(QQuickWindow* window, const QRect& area, std::string_view text)
{
    QImage shot;
    std::string read;
    const bool found = waitFor([&] {
        if (!waitForFrame(window))
            return false;
        shot = grabXScreen();
        read = readText(shot, area.intersected(shot.rect()));
        return lettersOf(read).find(lettersOf(text)) != std::string::npos;
    });
    EXPECT_TRUE(found) << "\"" << text << "\" is not on the X screen at " << area.x() << "," << area.y() << " " << area.width() << "x"
                       << area.height() << "; tesseract read: " << read;
    return shot;
}

// The share of the pixels of `area` that are pure black: what a window the
// X server holds but nothing has drawn shows without a compositor.
inline double blackShare(const QImage& shot, const QRect& area)
{
    const auto part = shot.copy(area);
    long long black = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            black += (part.pixel(x, y) & 0xffffff) == 0;
    return static_cast<double>(black) / std::max(1, part.width() * part.height());
}

// How many pixels of each colour `area` of `shot` shows, a pixel or two in
// from its edge and rounded corners.
inline std::map<QRgb, int> colourCountsIn(const QImage& shot, const QRect& area)
{
    const auto inside = area.adjusted(3, 3, -3, -3).intersected(shot.rect());
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xffffff];
    return counts;
}

// The colour most of `area` shows: a filled control's or a sheet's ground.
inline QRgb dominantColourIn(const QImage& shot, const QRect& area)
{
    const auto counts = colourCountsIn(shot, area);
    return counts.empty() ? 0 : std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first;
}

// How a filled control's label reads on its fill in `area` of `shot` (1 to
// 21, as the web's accessibility guidelines measure it): the fill is the
// colour most of the control's inside shows, and the label's ink the pixel
// that differs most from it.
inline double labelContrastIn(const QImage& shot, const QRect& area)
{
    auto luminance = [](QRgb pixel) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
    };
    const auto counts = colourCountsIn(shot, area);
    if (counts.empty())
        return 1;
    const auto fill = luminance(dominantColourIn(shot, area));
    double most = 1;
    for (const auto& [pixel, count] : counts) {
        const auto ink = luminance(pixel);
        most = std::max(most, (std::max(ink, fill) + 0.05) / (std::min(ink, fill) + 0.05));
    }
    return most;
}

inline void bringIntoViewOnX(QQuickWindow* window, QPointer<QQuickItem> item);
inline std::string scrolledIntoViewOnX(QQuickWindow* window, QPointer<QQuickItem> item);

// Said by a helper whose item its view built anew while frames passed.
inline constexpr std::string_view kItemBuiltAnew = "its view built the item anew while frames passed: find it again";

// How `item`'s label reads on its fill on the X screen where it stands now,
// once two grabs in a row agree (a sheet fades in, a theme's colours
// animate, a page scrolls), measured over its rectangle grown by `margin`
// on each side (a mark with the ground around it). `gone` when its view
// built the item anew on the way; `shot` is the last grab.
struct SettledContrast {
    double contrast = 0;
    QImage shot;
    bool gone = false;
};

inline SettledContrast settledContrastOnX(QQuickWindow* window, QPointer<QQuickItem> item, int margin = 0)
{
    SettledContrast read;
    waitFor([&] {
        const auto last = read.contrast;
        if (!waitForFrame(window) || !item)
            return !item;
        read.shot = grabXScreen();
        read.contrast = labelContrastIn(read.shot, onXScreen(*window, *item).adjusted(-margin, -margin, margin, margin));
        return read.contrast == last;
    });
    read.gone = !item;
    return read;
}

// How `item`'s label reads on its fill on the X screen, once two grabs in a
// row agree (a sheet fades in, a theme's colours animate); the last grab is
// kept in screenshots/x-screen-<name>.png. The item is first brought into
// view as a person brings it, and must then show whole: a label that is
// `visible` to Qt but scrolled or cut off is not on the screen to measure.
inline double settledLabelContrastOnX(QQuickWindow* window, QPointer<QQuickItem> item, const QString& name)
{
    bringIntoViewOnX(window, item);
    const auto read = settledContrastOnX(window, item);
    EXPECT_FALSE(read.gone) << name.toStdString() << ": " << kItemBuiltAnew;
    keepXScreen(read.shot, "x-screen-" + name);
    return read.contrast;
}

// Whether a window manager has taken `window` into a frame of its own (an
// undecorated window too): the X server then holds it below another window
// than the root.
inline bool framedOnX(const QWindow& window)
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return false;
    std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), static_cast<xcb_window_t>(window.winId())), nullptr), std::free);
    return tree && tree->parent != tree->root;
}

// Where the X pointer stands on the root window, or nothing when the
// server does not say.
inline std::optional<QPoint> xPointer()
{
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return std::nullopt;
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    std::unique_ptr<xcb_query_pointer_reply_t, void (*)(void*)> pointer(xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), screen->root), nullptr), std::free);
    if (!pointer)
        return std::nullopt;
    return QPoint(pointer->root_x, pointer->root_y);
}

// xdotool on the test's display, run to its end while the event loop goes on.
// A `mousemove --sync` onto the spot the pointer already stands on is left
// out, and the rest of the command kept: xdotool would wait out its whole
// 15 s poll for a move that never comes (a second wheel turn over one list,
// a second click on one button).
inline void runXdotool(std::vector<std::string> arguments)
{
    if (arguments.size() >= 4 && arguments[0] == "mousemove" && arguments[1] == "--sync") {
        const auto at = xPointer();
        if (at && std::to_string(at->x()) == arguments[2] && std::to_string(at->y()) == arguments[3]) {
            arguments.erase(arguments.begin(), arguments.begin() + 4);
            if (arguments.empty())
                return;
        }
    }
    auto child = process::ChildProcess::spawn({ .program = "xdotool", .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes });
    ASSERT_TRUE(child.has_value()) << child.error().message;
    auto status = std::async(std::launch::async, [&child] { return child->wait(); });
    ASSERT_TRUE(waitFor([&status] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

// A keycode the keyboard map leaves empty, bound for as long as it takes to
// a character the map lacks (a kanji, an emoji), so the X keyboard can type
// it; the keycode is left empty again at the end.
class SpareXKey {
public:
    SpareXKey()
        : m_x(xcb_connect(nullptr, nullptr), xcb_disconnect)
    {
        if (xcb_connection_has_error(m_x.get()))
            return;
        const auto* setup = xcb_get_setup(m_x.get());
        const int first = setup->min_keycode;
        const int last = setup->max_keycode;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, void (*)(void*)> map(
            xcb_get_keyboard_mapping_reply(m_x.get(), xcb_get_keyboard_mapping(m_x.get(), setup->min_keycode, static_cast<uint8_t>(last - first + 1)), nullptr),
            std::free);
        if (!map)
            return;
        const auto* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
        m_perKeycode = map->keysyms_per_keycode;
        for (int code = last; code >= first && m_keycode == 0; --code) {
            const auto* row = symbols + (code - first) * m_perKeycode;
            if (std::all_of(row, row + m_perKeycode, [](xcb_keysym_t symbol) { return symbol == 0; }))
                m_keycode = code;
        }
    }
    SpareXKey(const SpareXKey&) = delete;
    SpareXKey& operator=(const SpareXKey&) = delete;
    ~SpareXKey()
    {
        if (m_keycode != 0)
            bind(0);
    }

    // The keycode takes `keysym` in every column, so no modifier changes it.
    bool bind(xcb_keysym_t keysym)
    {
        if (m_keycode == 0)
            return false;
        std::vector<xcb_keysym_t> row(static_cast<std::size_t>(m_perKeycode), keysym);
        const auto cookie = xcb_change_keyboard_mapping_checked(m_x.get(), 1, static_cast<xcb_keycode_t>(m_keycode), static_cast<uint8_t>(m_perKeycode), row.data());
        std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(xcb_request_check(m_x.get(), cookie), std::free);
        return !error;
    }
    bool available() const { return m_keycode != 0; }

private:
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> m_x;
    int m_keycode { 0 };
    int m_perKeycode { 0 };
};

// The code points of UTF-8 `text`, each with its bytes.
inline std::vector<std::pair<char32_t, std::string>> codePointsOf(std::string_view text)
{
    std::vector<std::pair<char32_t, std::string>> points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t next = 1; next < length && at + next < text.size(); ++next)
            point = (point << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
        points.emplace_back(point, std::string(text.substr(at, length)));
        at += length;
    }
    return points;
}

// How long a new binding of the spare key is left before its press: the X
// server tells every client of the new map, and a client the machine's load
// holds back must have asked for it before the key arrives.
inline constexpr std::chrono::milliseconds kBindingSettles { 150 };

// Types `text` with the X keyboard as a person does, one character at a
// time, each once the one before it has reached the row: `reached(count)`
// reads the row back and says whether it shows the first `count` characters
// of `text`. A character the keyboard map lacks is bound to a spare key,
// pressed once the binding has settled, and the binding kept until the row
// shows it: xdotool's own binding lasts only for the moment of the press,
// which a loaded program reads after the binding has gone. Empty once every
// character has reached the row within `limit` of its key; else why not.
inline std::string typeOnXReadingBack(std::string_view text, const std::function<bool(std::size_t)>& reached, std::chrono::milliseconds limit = kWaitLimit)
{
    SpareXKey spare;
    std::size_t count = 0;
    for (const auto& [point, bytes] : codePointsOf(text)) {
        ++count;
        if (point == '\n') {
            runXdotool({ "key", "Return" });
        } else if (point >= 0x20 && point < 0x7F) {
            runXdotool({ "type", "--delay", "0", "--", bytes });
        } else {
            const auto keysym = static_cast<xcb_keysym_t>(point < 0x100 ? point : 0x01000000 + point);
            if (!spare.available() || !spare.bind(keysym))
                return "no spare key of the X keyboard map to bind " + bytes + " to";
            const auto settled = std::chrono::steady_clock::now() + kBindingSettles;
            waitFor([&] { return std::chrono::steady_clock::now() >= settled; });
            std::ostringstream name;
            name << "0x" << std::hex << keysym;
            runXdotool({ "key", name.str() });
        }
        if (!waitFor([&] { return reached(count); }, limit))
            return "the row never showed character " + std::to_string(count) + " (" + bytes + ") of \"" + std::string(text) + "\"";
    }
    return {};
}

// Types `text` into `field` (a text field of this program's window) with the
// X keyboard, each character once the field holds the one before; empty
// once it holds them all, else why not.
inline std::string typeIntoOnX(QPointer<QQuickItem> field, const QString& text)
{
    const auto utf8 = text.toStdString();
    const auto points = codePointsOf(utf8);
    const auto start = field->property("text").toString();
    return typeOnXReadingBack(utf8, [&](std::size_t count) {
        if (!field)
            return false;
        std::string prefix;
        for (std::size_t at = 0; at < count; ++at)
            prefix += points[at].second;
        return field->property("text").toString() == start + QString::fromStdString(prefix);
    });
}

// What hides part of `item` from a person, or empty when it shows whole:
// the edge of its window, of the screen, or of a parent that clips what it
// holds (a scrolled panel, a list), each by the rectangle it shows.
inline std::string hiddenPartOf(const QQuickWindow& window, const QQuickItem& item)
{
    constexpr qreal kSlack = 0.5;
    const auto shown = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    auto inside = [&](const QRectF& area) { return area.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(shown); };
    auto described = [](const QRectF& r) {
        std::ostringstream text;
        text << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        return text.str();
    };
    if (!inside(QRectF(0, 0, window.width(), window.height())))
        return "the item at " + described(shown) + " lies outside its window of " + std::to_string(window.width()) + "x" + std::to_string(window.height());
    if (window.screen()) {
        const auto screen = QRectF(window.screen()->geometry()).translated(-QPointF(window.mapToGlobal(QPoint(0, 0))));
        if (!inside(screen))
            return "the item at " + described(shown) + " lies off the screen";
    }
    for (const auto* parent = item.parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->clip())
            continue;
        const auto clipped = parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        if (!inside(clipped))
            return "the item at " + described(shown) + " lies outside what " + (parent->objectName().isEmpty() ? std::string(parent->metaObject()->className()) : parent->objectName().toStdString())
                + " shows, " + described(clipped);
    }
    return {};
}

// Brings `item` into view as a person does: each Flickable around it that
// holds it outside what it shows is scrolled with the X pointer's wheel
// over it, until the item lies inside; then nothing may hide any of it.
// The X wheel turned over `scroller` (a Flickable) until `item` inside it
// shows whole there, as a person scrolls a list to an entry; false when it
// never does within a few dozen turns.
inline bool wheelIntoViewOnX(QQuickWindow* window, QPointer<QQuickItem> scroller, QPointer<QQuickItem> item)
{
    for (int turn = 0; turn < 40; ++turn) {
        if (!waitForFrame(window) || !scroller || !item)
            return false;
        const auto at = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        if (at.top() >= 0 && at.bottom() <= scroller->height())
            return waitForStill(window, item);
        const auto over = window->mapToGlobal(scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2)).toPoint());
        runXdotool({ "mousemove", "--sync", std::to_string(over.x()), std::to_string(over.y()), "click", at.top() < 0 ? "4" : "5" });
    }
    return false;
}

// Empty once the item shows whole, else why not; kItemBuiltAnew when its view
// replaced it on the way, for a caller that finds it again and tries once more.
inline std::string scrolledIntoViewOnX(QQuickWindow* window, QPointer<QQuickItem> item)
{
    if (!item)
        return "no item to bring into view";
    const bool failedBefore = ::testing::Test::HasFatalFailure();
    // The Flickables around it, outermost last, each held as the item is.
    std::vector<QPointer<QQuickItem>> scrollers;
    for (auto* parent = item->parentItem(); parent; parent = parent->parentItem())
        if (parent->inherits("QQuickFlickable"))
            scrollers.emplace_back(parent);
    for (auto& parent : scrollers) {
        auto place = [&] {
            waitForFrame(window);
            if (!item || !parent)
                return 2;
            const auto top = item->mapRectToItem(parent, QRectF(0, 0, item->width(), item->height()));
            return top.top() < 0 ? -1 : top.bottom() > parent->height() ? 1 : 0;
        };
        for (int turn = 0, at = place(); turn < 200 && (at == -1 || at == 1); ++turn, at = place()) {
            const auto over = window->mapToGlobal(parent->mapToScene(QPointF(parent->width() / 2, parent->height() / 2)).toPoint());
            runXdotool({ "mousemove", "--sync", std::to_string(over.x()), std::to_string(over.y()), "click", at < 0 ? "4" : "5" });
            if (!failedBefore && ::testing::Test::HasFatalFailure())
                return "the X pointer's wheel did not turn";
        }
        if (!item)
            return std::string(kItemBuiltAnew);
    }
    if (!waitForStill(window, item))
        return item ? "the item never stood still" : std::string(kItemBuiltAnew);
    const auto hidden = hiddenPartOf(*window, *item);
    return hidden.empty() ? hidden : item->objectName().toStdString() + " is not whole on the screen: " + hidden;
}

inline void bringIntoViewOnX(QQuickWindow* window, QPointer<QQuickItem> item)
{
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(scrolledIntoViewOnX(window, item), "");
}

// A click of the X server's own pointer where the item shows once it stays put.
// Its place is read after each drawn frame: a column or layout places what
// has just changed at the next frame's polish, so a place read before that
// frame can be one the item is about to leave.
inline void clickOnX(QQuickWindow* window, QPointer<QQuickItem> item)
{
    ASSERT_NE(item, nullptr);
    QPoint at;
    QPoint last(-99999, -99999);
    ASSERT_TRUE(waitFor([&] {
        if (!item || !waitForFrame(window) || !item)
            return !item;
        at = window->mapToGlobal(item->mapToScene({ item->width() / 2, item->height() / 2 }).toPoint());
        const bool settled = at == last;
        last = at;
        return settled;
    }));
    ASSERT_TRUE(item) << kItemBuiltAnew;
    runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1" });
}

// The shown entry `label` of a menu open in `window`, or null: menus show
// in the window's overlay, beside its content item.
inline QQuickItem* shownMenuEntry(QQuickWindow* window, const QString& label)
{
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
        if (at->isVisible() && at->inherits("QQuickMenuItem") && at->property("text").toString() == label)
            return at;
        for (auto* child : at->childItems())
            if (auto* found = walk(child))
                return found;
        return nullptr;
    };
    auto* content = window->contentItem();
    return walk(content->parentItem() ? content->parentItem() : content);
}

} // namespace kiv::desktop::test
