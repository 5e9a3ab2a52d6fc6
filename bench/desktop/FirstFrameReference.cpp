// The reference of the desktop start-up benchmark: a Qt Quick window of the
// main window's size holding one rectangle, started the way the desktop is
// (a widgets application, the same QML engine and scene graph), which prints
// the same first-frame line the desktop logs and then waits to be ended.

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

namespace {

constexpr const char* kWindow = R"(import QtQuick
Window {
    visible: true
    width: 1100
    height: 720
    color: "#242424"
    Rectangle { anchors.centerIn: parent; width: 400; height: 240; radius: 12; color: "#3a7bd5" }
})";

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(kWindow);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    if (!window)
        return 1;
    static std::atomic<bool> reported { false };
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (!reported.exchange(true))
                std::fprintf(stderr, "[Launch] First frame shown\n");
        },
        Qt::DirectConnection);
    return application.exec();
}
