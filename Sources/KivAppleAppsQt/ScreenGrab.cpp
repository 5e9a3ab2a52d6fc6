/*
 * Grabs the primary screen through Qt and writes it to a PNG file, with a separate failure for no
 * screen, no pixels and no file.
 */
#include "KivAppleAppsQt/ScreenGrab.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace kiv::appleapps {

Expected<void> saveScreenAsPng(const std::string& path)
{
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return fail("no screen is attached to the display.");
    // Window 0 is the whole desktop, not one of ours.
    auto picture = screen->grabWindow(0);
    if (picture.isNull())
        return fail("the display did not hand over the screen's pixels.");
    // The format is named outright, so the file is a PNG whatever extension the path has.
    if (!picture.toImage().save(QString::fromStdString(path), "PNG"))
        return fail("could not write " + path + ".");
    return {};
}

} // namespace kiv::appleapps
