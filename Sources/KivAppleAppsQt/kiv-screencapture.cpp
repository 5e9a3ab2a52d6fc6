// kiv-screencapture [-x] <path>: writes the whole screen as a PNG file at
// <path> and exits with 0, or names the failure on standard error and exits
// with 1. -x (no capture sound) is accepted for the capture program's
// contract; there is no sound to silence.

#include "KivAppleAppsQt/ScreenGrab.h"

#include <QGuiApplication>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > first && std::string_view(argv[first]) == "-x")
        ++first;
    if (argc != first + 1 || std::string_view(argv[first]).empty() || argv[first][0] == '-') {
        std::fputs("usage: kiv-screencapture [-x] <path>\n", stderr);
        return 2;
    }
    QGuiApplication application(argc, argv);
    auto saved = kiv::appleapps::saveScreenAsPng(argv[first]);
    if (!saved) {
        std::fprintf(stderr, "kiv-screencapture: %s\n", saved.error().message.c_str());
        return 1;
    }
    return 0;
}
