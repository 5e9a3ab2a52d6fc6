#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <QObject>
#include <QPointer>

namespace kiv::desktop {

// The Canvas app: every view it makes shows the program's one canvas store
// through the one store model it is given, so nothing of the canvas is lost
// when a view is dropped or made again.
class KivCanvas final : public DesktopApp {
public:
    static constexpr const char* kID = "ai.qavo.apps.canvas";
    static constexpr const char* kViewSource = "qrc:/Kiv/Canvas/CanvasView.qml";

    // `store` is the canvas store model (`CanvasStoreModel`) and `theme` the
    // desktop's theme; both outlive the app's views.
    KivCanvas(QObject& store, QObject& theme);

    std::string id() const override { return kID; }
    std::string displayName() const override { return "Canvas"; }
    std::string icon() const override { return "paintpalette"; }
    bool isRemovable() const override { return true; }

    std::unique_ptr<AppView> makeView() const override;

private:
    QPointer<QObject> m_store;
    QPointer<QObject> m_theme;
};

} // namespace kiv::desktop
