#pragma once

#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace kiv::canvas {
class CanvasStore;
}

namespace kiv::desktop {

// The canvas chrome bar over the shared canvas: its stage line, title and
// actions menu. Share copies the file path or the text to the clipboard,
// since there is no share sheet here. Make Module and Save post their
// notifications for the shell's observers. Main thread only, like the store.
class CanvasChromeBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE commitTitle NOTIFY canvasChanged)
    Q_PROPERTY(bool hasRealTitle READ hasRealTitle NOTIFY canvasChanged)
    Q_PROPERTY(QString editingStartTitle READ editingStartTitle NOTIFY canvasChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY canvasChanged)
    Q_PROPERTY(QString stageText READ stageText NOTIFY canvasChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY canvasChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY canvasChanged)
    Q_PROPERTY(bool showHistoryPopover READ showHistoryPopover NOTIFY canvasChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY canvasChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY canvasChanged)
    Q_PROPERTY(QString shareText READ shareText NOTIFY canvasChanged)
    Q_PROPERTY(QString shareFilePath READ shareFilePath NOTIFY canvasChanged)

public:
    static constexpr const char* kMakeModule = "kiv.canvas.makeModule";
    static constexpr const char* kSave = "kiv.canvas.save";

    CanvasChromeBarModel(canvas::CanvasStore& store, notify::NotificationCenter& center, QObject* parent = nullptr);
    ~CanvasChromeBarModel() override;

    QString title() const;
    bool hasRealTitle() const;
    QString editingStartTitle() const;
    bool isStreaming() const;
    QString stageText() const;
    bool isLoading() const;
    bool isFullScreen() const;
    bool showHistoryPopover() const;
    bool hasContent() const;
    bool canShare() const;
    // Empty when Share offers no text.
    QString shareText() const;
    // Empty unless the attachment names an existing file.
    QString shareFilePath() const;

    // A trimmed, non-blank title that differs becomes the canvas's title.
    Q_INVOKABLE void commitTitle(const QString& text);
    Q_INVOKABLE void newCanvas();
    // Copies the file path, else the text, to the clipboard; false when
    // there is nothing to share.
    Q_INVOKABLE bool share();
    Q_INVOKABLE void makeModule();
    Q_INVOKABLE void save();
    Q_INVOKABLE void toggleRecentCreations();
    Q_INVOKABLE void setShowHistoryPopover(bool value);
    Q_INVOKABLE void toggleFullScreen();
    // Leaves full-screen mode; also when it is already left.
    Q_INVOKABLE void exitFullScreen();

Q_SIGNALS:
    void canvasChanged();

private:
    template <typename Property>
    void watch(Property& property);

    canvas::CanvasStore& m_store;
    notify::NotificationCenter& m_center;
    std::vector<std::function<void()>> m_unwatch;
};

} // namespace kiv::desktop
