/*
 * Runs a script in the live module's web view and posts the outcome as a notice under the
 * request's id. A request that fails the checks in evaluate() is answered at once; otherwise the
 * script goes to the page inside the wrapper and the call returns before the page has answered.
 * The answer comes back through a small JavaScript function into an EvalReply, whose callback
 * sorts it into an error, a text or a plain "ok".
 */
#include "KivDesktop/Forging/LiveCanvasEvaluator.h"

#include "KivBase/Json.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <utility>
#include <vector>

namespace kiv::desktop::forging {

namespace {

constexpr const char* kNoCanvas = "no live canvas mod is the active app";
constexpr const char* kWebViewClass = "QQuickWebEngineView";

// The script runs as a global eval, so "1+1" gives its value; the page
// turns the value into text itself, so a thrown error, no value, text,
// Booleans and numbers stay apart on the way back.
constexpr const char* kWrapper = R"((function () {
  try {
    var value = (0, eval)(%1);
    if (value === undefined) return JSON.stringify({ none: true });
    var kind = typeof value;
    if (kind === "string") return JSON.stringify({ text: value });
    if (kind === "boolean" || kind === "number" || kind === "bigint") return JSON.stringify({ text: String(value) });
    var text;
    try { text = JSON.stringify(value); } catch (ignored) {}
    return JSON.stringify({ text: text === undefined ? String(value) : text });
  } catch (error) {
    return JSON.stringify({ error: String(error) });
  }
})())";

// Walks the whole chain of base classes, so a QML type derived from the web view matches too.
// Comparing names needs no web engine header.
bool isWebView(const QObject* object)
{
    for (const auto* meta = object->metaObject(); meta; meta = meta->superClass())
        if (qstrcmp(meta->className(), kWebViewClass) == 0)
            return true;
    return false;
}

// A web view's own items are the engine's, not pages of their own; they are
// left alone.
void collectWebViews(QQuickItem* item, std::vector<QQuickItem*>& found)
{
    if (isWebView(item)) {
        found.push_back(item);
        return;
    }
    for (auto* child : item->childItems())
        collectWebViews(child, found);
}

// Cuts without leaving half a UTF-8 character: the continuation bytes at the end go first, then
// the lead byte they belonged to. If the limit falls after E2 82 of the three-byte character E2 82
// AC, 82 is dropped and then E2. A whole multi-byte character that ends at the limit goes the same
// way, so the result can be a few bytes shorter than the limit.
std::string cutToLimit(std::string text)
{
    if (text.size() <= LiveCanvasEvaluator::kMaxResultBytes)
        return text;
    text.resize(LiveCanvasEvaluator::kMaxResultBytes);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

} // namespace

namespace detail {

EvalReply::EvalReply(std::function<void(const QVariant&)> done, QObject* parent)
    : QObject(parent)
    , m_done(std::move(done))
{
}

void EvalReply::finish(const QVariant& value)
{
    // The callback is taken out before it runs, so a second answer, even one that arrives during
    // the call, finds nothing to run.
    if (auto done = std::exchange(m_done, {}))
        done(value);
    // Deferred, because the call comes from the script engine, which is still using this object.
    deleteLater();
}

} // namespace detail

void LiveCanvasEvaluator::evaluate(const std::string& js, const std::string& requestId)
{
    if (js.empty())
        return post(requestId, "error", "empty js");
    if (js.size() > kMaxScriptBytes)
        return post(requestId, "error", "script too large");
    auto* view = findCanvasWebView();
    auto* engine = view ? qmlEngine(view) : nullptr;
    // A view that no QML engine created is treated like a missing one, as the callback below has
    // to be built in that engine.
    if (!engine)
        return post(requestId, "error", kNoCanvas);
    // Dumping the script as JSON gives a quoted, escaped literal, so its quotes and line breaks
    // stay inside the string passed to eval: say "hi" becomes "say \"hi\"". Text that cannot be
    // dumped is refused here.
    auto literal = json::checkedDump(json::Value(js));
    if (!literal)
        return post(requestId, "error", "the script is not UTF-8 text");

    auto* reply = new detail::EvalReply([this, requestId](const QVariant& value) {
        auto answer = json::parse(value.toString().toStdString());
        if (!answer || !answer->is_object())
            return post(requestId, "error", "the page returned no answer");
        // The wrapper sends one of error, text or none. A script such as "var x = 1" has no value,
        // so neither key is found and the last line reports "ok".
        if (auto error = json::optionalString(*answer, "error"); error && *error)
            return post(requestId, "error", cutToLimit(**error));
        if (auto text = json::optionalString(*answer, "text"); text && *text)
            return post(requestId, "result", cutToLimit(**text));
        post(requestId, "result", "ok");
    }, view);
    QQmlEngine::setObjectOwnership(reply, QQmlEngine::CppOwnership);
    // runJavaScript takes a JavaScript function as its callback, so this closure passes the page's
    // value on to the reply's invokable finish().
    auto forward = engine->evaluate(QStringLiteral("(function (reply) { return function (value) { reply.finish(value); }; })"))
                       .call({ engine->newQObject(reply) });
    auto script = QString::fromUtf8(kWrapper).arg(QString::fromStdString(*literal));
    QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, forward));
}

// The key window first, then every window in the program's order; within a
// window, each item before its children.
LiveCanvasEvaluator::LiveCanvasEvaluator(notify::NotificationCenter& center, std::string loadedModulesDirectory)
    : ModEvalBridge(center)
{
    // If the folder is empty or cannot be resolved, m_loadedModules stays empty and
    // isLiveCanvasPage() refuses every page.
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(loadedModulesDirectory, error);
    // The closing "/" makes the later prefix test stop at a folder boundary: "/a/mods/" does not
    // match a page under "/a/mods-old/".
    if (!error && !loadedModulesDirectory.empty())
        m_loadedModules = resolved.string() + "/";
}

// A module's page is a local file inside the loader's own folder, the path
// resolved whole so no "..", link or look-alike folder elsewhere passes.
bool LiveCanvasEvaluator::isLiveCanvasPage(const QUrl& url) const
{
    if (m_loadedModules.empty() || !url.isLocalFile())
        return false;
    std::error_code error;
    // canonical() fails for a file that does not exist, so a page since removed from disk is not
    // accepted.
    auto page = std::filesystem::canonical(url.toLocalFile().toStdString(), error);
    return !error && page.filename() == "canvas-source.html" && page.string().starts_with(m_loadedModules);
}

QQuickItem* LiveCanvasEvaluator::findCanvasWebView() const
{
    std::vector<QWindow*> windows;
    // The focused window is normally in the list below as well; visiting it twice does no harm,
    // since the search stops at the first match.
    if (auto* focused = QGuiApplication::focusWindow())
        windows.push_back(focused);
    for (auto* window : QGuiApplication::topLevelWindows())
        windows.push_back(window);
    for (auto* window : windows) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->contentItem())
            continue;
        std::vector<QQuickItem*> views;
        collectWebViews(quick->contentItem(), views);
        for (auto* view : views)
            if (isLiveCanvasPage(view->property("url").toUrl()))
                return view;
    }
    return nullptr;
}

void LiveCanvasEvaluator::post(const std::string& requestId, const std::string& key, const std::string& value)
{
    m_center.post(forgenotices::kModEvalResult, json::Value { { "requestId", requestId }, { key, value } });
}

} // namespace kiv::desktop::forging
