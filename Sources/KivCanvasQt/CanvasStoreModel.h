#pragma once

#include "KivAppKitQt/RowListModel.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string_view>
#include <vector>

namespace kiv::canvas {
class CanvasStore;
}

namespace kiv::canvas::views {

// What the canvas's main view shows in front, decided by the first rule that
// applies: a running SVG stream, nothing to show, a lone video address, a
// page, else text.
enum class PrimarySurface {
    web,
    clear,
    video,
    preview,
};

std::string_view surfaceName(PrimarySurface surface);

// The canvas store as the canvas's views bind it. The store's changes are
// gathered and announced once per turn of the event loop, each property by
// its own signal and only when its value moved, so a write that sets several
// fields shows as one change of each. Main thread only, like the store.
class CanvasStoreModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The canvas store model is made by the program over its one store.")
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QVariant attachmentPath READ attachmentPath NOTIFY attachmentPathChanged)
    Q_PROPERTY(QAbstractListModel* timeline READ timeline CONSTANT)
    Q_PROPERTY(QString videoURL READ videoURL NOTIFY videoURLChanged)
    Q_PROPERTY(bool isStreamingInlineSVG READ isStreamingInlineSVG NOTIFY isStreamingInlineSVGChanged)
    Q_PROPERTY(QString primarySurface READ primarySurfaceName NOTIFY primarySurfaceChanged)
    Q_PROPERTY(QString webPage READ webPage NOTIFY webPageChanged)
    Q_PROPERTY(QVariant webFragment READ webFragment NOTIFY webFragmentChanged)
    Q_PROPERTY(QString fireworksToken READ fireworksToken NOTIFY fireworksTokenChanged)

public:
    // A page larger than this is not handed to the web view.
    static constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

    using Log = std::function<void(std::string_view line)>;

    explicit CanvasStoreModel(canvas::CanvasStore& store, Log log = {}, QObject* parent = nullptr);
    ~CanvasStoreModel() override;

    QString content() const;
    QString title() const;
    QVariant attachmentPath() const;
    // One row per frame: "id", "stage", "stageName".
    appkit::RowListModel* timeline() { return &m_timeline; }
    QString videoURL() const;
    bool isStreamingInlineSVG() const;
    PrimarySurface primarySurface() const;
    QString primarySurfaceName() const;
    // The page the web view shows: the stream's page while a stream runs,
    // else the content.
    QString webPage() const;
    // The stream's newest fragment, or null.
    QVariant webFragment() const;
    QString fireworksToken() const;

    // Shows the frame's page again under the base title and that stage's name.
    Q_INVOKABLE void showTimelineFrame(const QString& frameID);
    // Clears the token only while it is still the one on the store.
    Q_INVOKABLE void finishFireworks(const QString& token);

Q_SIGNALS:
    void contentChanged();
    void titleChanged();
    void attachmentPathChanged();
    void videoURLChanged();
    void isStreamingInlineSVGChanged();
    void primarySurfaceChanged();
    void webPageChanged();
    void webFragmentChanged();
    void fireworksTokenChanged();

private:
    // The values last announced, to tell which of them a turn moved.
    struct Shown {
        QString content;
        QString title;
        QVariant attachmentPath;
        QString videoURL;
        bool isStreamingInlineSVG { false };
        QString primarySurface;
        QString webPage;
        QVariant webFragment;
        QString fireworksToken;
    };

    template <typename Property>
    void watch(Property& property);
    void announce();
    Shown current() const;
    void announceMoved();
    QList<QVariantMap> timelineRows() const;
    bool pageTooLarge() const;

    canvas::CanvasStore& m_store;
    Log m_log;
    std::vector<std::function<void()>> m_unwatch;
    bool m_announcing { false };
    Shown m_shown;
    appkit::RowListModel m_timeline { { "id", "stage", "stageName" } };
    // The page last refused for its size, so it is logged once.
    mutable std::size_t m_refusedPageSize { 0 };
};

} // namespace kiv::canvas::views
