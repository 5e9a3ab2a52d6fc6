// One QApplication for the whole binary, made before the first test and
// gone before Qt's own process-wide state.

#include "KivDesktop/KivDesktopApp.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kiv::desktop::KivDesktopApp::prepareProcess();
    QApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
