#pragma once

#include "KivDesktop/Shell/ShellServices.h"

#include <QObject>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <string>

class QQuickItem;
class QUrl;

namespace kiv::desktop::forging {

// Runs the assistant's scripts in the live canvas module: the web view of an
// installed module's page ".../loaded-modules/.../canvas-source.html" in one
// of the program's windows, and nowhere else (not the canvas, the web
// designer's preview or a hosted site). Each request is answered once with
// its request id. Main thread only.
class LiveCanvasEvaluator final : public ModEvalBridge {
public:
    static constexpr std::size_t kMaxScriptBytes = 256 * 1024;
    static constexpr std::size_t kMaxResultBytes = 64 * 1024;

    // Only a page this program's module loader put under
    // `loadedModulesDirectory` counts as the live module.
    LiveCanvasEvaluator(notify::NotificationCenter& center, std::string loadedModulesDirectory);

    void evaluate(const std::string& js, const std::string& requestId) override;

private:
    QQuickItem* findCanvasWebView() const;
    bool isLiveCanvasPage(const QUrl& url) const;
    void post(const std::string& requestId, const std::string& key, const std::string& value);

    // Resolved whole, links followed, with a trailing "/".
    std::string m_loadedModules;
};

namespace detail {

// Takes the page's answer to one script and hands it on once.
class EvalReply final : public QObject {
    Q_OBJECT

public:
    EvalReply(std::function<void(const QVariant&)> done, QObject* parent);
    Q_INVOKABLE void finish(const QVariant& value);

private:
    std::function<void(const QVariant&)> m_done;
};

} // namespace detail

} // namespace kiv::desktop::forging
