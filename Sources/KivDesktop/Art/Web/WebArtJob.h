#pragma once

#include "KivArt/ArtRenderPort.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWebEngineProfile;

namespace kiv::art::web {

// What one snapshot waits for and how it ends.
struct SnapshotPlan {
    // "SVGRenderer", "P5jsRenderer", "ThreeJsRenderer": the errors' prefix.
    std::string renderer;
    QUrl page;
    int width { 0 };
    int height { 0 };
    // The element the page must hold before the snapshot.
    QString readinessScript;
    std::chrono::milliseconds pollInterval { 50 };
    double timeoutSeconds { 0 };
    double settleSeconds { 0 };
    // Without the element by the deadline: the snapshot is taken anyway
    // (SVG), or this error ends the call.
    std::optional<std::string> neverReady;
    // When the caller asked: the deadline counts from here by the wall
    // clock, whatever the page's renderer is busy with.
    std::chrono::steady_clock::time_point askedAt {};
};

// An offscreen view of exactly `width` × `height` pixels on `profile`,
// painting nothing of its own behind the page, whose requests for the
// camera or the microphone are answered by `allowMicrophone` (the camera
// never). With `documentBegun`, the view tells it, with the document's
// address, each time a document of its page has been made and runs
// scripts, before any script of the page's own has run.
using DocumentBegun = std::function<void(const QUrl& document)>;
std::unique_ptr<QWebEngineView> makeArtView(
    QWebEngineProfile& profile, int width, int height, std::function<bool()> allowMicrophone, DocumentBegun documentBegun = {});

// One snapshot on the main thread, from its view's load to the PNG. It
// deletes itself, and its view with it, once it has answered.
class SnapshotJob : public QObject {
public:
    using Finished = std::function<void(Expected<PngImage>)>;

    SnapshotJob(SnapshotPlan plan, QWebEngineProfile& profile, Finished finished);
    ~SnapshotJob() override;

private:
    void poll();
    void documentBegun(const QUrl& document);
    void deadlinePassed();
    void endStuck(const std::string& which);
    void answered();
    void ready();
    void afterNextFrames();
    void waitForFrames();
    void snapshot();
    void finish(Expected<PngImage> outcome);

    SnapshotPlan m_plan;
    Finished m_finished;
    // The page's time limit and when it runs out, counted from the call; the
    // timer, on the browser's side of the page, ends the job at the deadline
    // (and a little grace for a page still answering) whether or not its
    // page answers.
    std::chrono::steady_clock::duration m_limit {};
    std::chrono::steady_clock::time_point m_deadline;
    QTimer m_deadlineTimer;
    bool m_documentBegun { false };
    // When the page last answered a script.
    std::chrono::steady_clock::time_point m_lastAnswer;
    bool m_answeredOnce { false };
    std::unique_ptr<QWebEngineView> m_view;
    bool m_done = false;
};

// The view's picture at its own pixel size, device pixel ratio 1, as PNG.
Expected<PngImage> pngOf(QWebEngineView& view, int width, int height, const std::string& renderer);

} // namespace kiv::art::web
