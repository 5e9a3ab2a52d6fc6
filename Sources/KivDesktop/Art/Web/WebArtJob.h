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
    void watchRenderer();
    void startDeadline();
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
    // The page's time limit and when it runs out: counted from the job's
    // start, then from the renderer's being up, and from the page's
    // document being made once it is; from the renderer on, the timer ends
    // the job at the deadline whether or not its page answers.
    std::chrono::steady_clock::duration m_limit {};
    std::chrono::steady_clock::time_point m_deadline;
    bool m_deadlineCounts { false };
    QTimer m_deadlineTimer;
    bool m_documentBegun { false };
    // When the page last answered a script, and the longest it took
    // between two answers.
    std::chrono::steady_clock::time_point m_lastAnswer;
    std::chrono::steady_clock::duration m_longestWait {};
    // How long the renderer's main thread had run by then.
    std::optional<std::chrono::nanoseconds> m_ranAtLastAnswer;
    bool m_answeredOnce { false };
    std::unique_ptr<QWebEngineView> m_view;
    bool m_done = false;
};

// The view's picture at its own pixel size, device pixel ratio 1, as PNG.
Expected<PngImage> pngOf(QWebEngineView& view, int width, int height, const std::string& renderer);

} // namespace kiv::art::web
