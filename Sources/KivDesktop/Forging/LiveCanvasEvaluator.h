#pragma once

#include "KivDesktop/Shell/ShellServices.h"

#include <QObject>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <string>

class QQuickItem;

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

    using ModEvalBridge::ModEvalBridge;

    void evaluate(const std::string& js, const std::string& requestId) override;

private:
    static QQuickItem* findCanvasWebView();
    void post(const std::string& requestId, const std::string& key, const std::string& value);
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
