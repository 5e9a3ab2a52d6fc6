/*
 * Builds the text of a new draft's entry file and README by joining fixed pieces of C++ and QML
 * and filling in their placeholders. The three public entry-file functions each pick a Template
 * and go through entryFile, which appends the pieces in the order a compiler needs them and then
 * runs fill twice. The pieces depend on one another by name: a view's QML properties must match
 * the QVariantMap keys of its make-view piece, and the QML constants both mention carry the same
 * @TYPE@. The results are returned as strings, and writing them is left to the caller.
 */
#include "KivDidOdura/Drafts/DraftScaffolds.h"

#include "KivDidOdura/Drafts/DraftNames.h"
#include "KivDidOdura/ModuleLanguage.h"

#include <map>

namespace kiv::didodura::scaffolds {

namespace {

// Placeholders are @WORD@; inserted text is never scanned again, so a name
// that contains a placeholder stays as it is.
std::string fill(std::string_view pattern, const std::map<std::string_view, std::string>& values)
{
    // Copies the pattern through while swapping in the value of each known word. With TYPE mapped
    // to Clock, "k@TYPE@View" becomes "kClockView": "k" is copied, the value is appended, and `at`
    // moves past the closing @.
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        auto open = pattern.find('@', at);
        if (open == std::string_view::npos)
            break;
        auto close = pattern.find('@', open + 1);
        // An @ without a partner is plain text; the tail from `at`, that @ included, is copied
        // after the loop.
        if (close == std::string_view::npos)
            break;
        auto found = values.find(pattern.substr(open + 1, close - open - 1));
        if (found == values.end()) {
            // An unknown word is kept, but only its opening @ is consumed, since its closing @ may
            // open the next placeholder. In "a@b@TYPE@" the word "b" is unknown, so scanning
            // resumes at "b" and still finds TYPE. The first pass of entryFile relies on this: it
            // meets words such as @TYPE@ that it has no value for and must leave them for the
            // second.
            out += pattern.substr(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        out += pattern.substr(at, open - at);
        out += found->second;
        at = close + 1;
    }
    // `at` is at most the pattern's size here, so substr cannot throw; at exactly the size it adds
    // nothing.
    out += pattern.substr(at);
    return out;
}

// A header must consist of C++ comment lines, because entryFile puts it at the very top of the
// generated source. It passes through fill like the other pieces, so a known @WORD@ in it would be
// replaced.
constexpr std::string_view kPlainHeader = R"(// ModuleEntry.cpp was seeded by Vaz Evuvi; edit it freely.
// Keep the entry-point contract intact: the exported kiv_module_main and
// its KivAppRegistry::shared().registerApp( call are how the loader finds
// and starts this module.
// This scaffold registers a KivApp only. To let the agent control the
// module (set state, invoke actions), the app must also implement
// KivControllableApp (header KivAppControl/KivControllableApp.h) and
// kiv_module_main must call KivControlRegistry::shared().registerApp(...).
// Do not add an empty KivControllableApp implementation: the interface
// requires schema, getState, applyPatch and invoke, and a stub without
// them does not compile.
)";

constexpr std::string_view kCanvasHeader = R"(// ModuleEntry.cpp was seeded by Vaz Evuvi from a canvas snapshot.
// The page is inlined below as a raw string literal and shown in a
// WebEngineView. Edit freely: replace the web view with native QML, swap
// the icon, or move the HTML into Resources/. Keep the exported
// kiv_module_main and its KivAppRegistry::shared().registerApp( call
// intact.
)";

constexpr std::string_view kCanvasResourceHeader = R"(// ModuleEntry.cpp was seeded by Vaz Evuvi from a canvas snapshot.
// The page was too large to inline as a C++ string literal without slowing
// the module build badly (compilers crawl over multi-megabyte literals), so
// it lives at Resources/canvas-source.html; the build copies Resources/
// beside the module library, and the view loads the page from there at
// run time. Edit the HTML file directly; this C++ file rarely needs to
// change.
)";

// EXTRA_INCLUDES stands on its own line between the Qt and the standard headers. Filled with
// nothing, it leaves the blank line that parts the two groups; filled with kResourceIncludes, it
// continues the Qt group.
constexpr std::string_view kIncludes = R"(
#include <kiv_module.h>

#include <KivAppKit/KivAppRegistry.h>
#include <KivDesktop/DesktopApp.h>
#include <KivNotifications/NotificationCenter.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
@EXTRA_INCLUDES@
#include <memory>
#include <string>

using kiv::appkit::KivAppRegistry;
)";

// QFileInfo serves the existence test in kCanvasResourceMakeView and dlfcn.h serves dladdr in
// kResourceDir, so these are added for the resource form alone.
constexpr std::string_view kResourceIncludes = R"(#include <QFileInfo>

#include <dlfcn.h>
)";

// dladdr reports the library that contains the address of resourceDir itself, so the folder is
// found wherever the module was installed. A library at /m/libA.so is cut at its last slash to /m,
// and the bundle's Resources path is appended. The bundle name has to equal the folder the module
// build produces.
constexpr std::string_view kResourceDir = R"(
namespace kiv::module {
namespace {

// The folder the module build copies Resources/ into, beside this library.
std::string resourceDir()
{
    Dl_info library {};
    if (dladdr(reinterpret_cast<void*>(&resourceDir), &library) == 0 || !library.dli_fname)
        return {};
    std::string path(library.dli_fname);
    return path.substr(0, path.rfind('/')) + "/KivLoadedModule_KivLoadedModule.bundle/Resources";
}

} // namespace
} // namespace kiv::module
)";

// The inner literal uses the delimiter kiv0 because the outer one ends at the first )" it meets.
// QML added here must contain neither that pair nor )kiv0". The `title` property is set from
// kPlainMakeView, and Text.PlainText keeps markup in a name from being interpreted.
constexpr std::string_view kPlainView = R"(
// The view as QML: the theme's canvas colour, full-bleed, with the app's
// name over a hint.
constexpr const char* k@TYPE@ViewQML = R"kiv0(
import QtQuick
import Kiv.Theme

Rectangle {
    id: view
    property string title
    readonly property Theme theme: ThemeEnvironment.theme
    color: theme.canvasBackground

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.title
            textFormat: Text.PlainText
            font.pointSize: 32
            font.weight: Font.DemiBold
            color: view.theme.textPrimary[0]
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Edit ModuleEntry.cpp to fill this in."
            font.pointSize: 13
            color: view.theme.textSecondary
        }
    }
}
)kiv0";
)";

// The inline page loads with no base URL, so it reaches no local file.
constexpr std::string_view kCanvasView = R"(
// The view as QML: the theme's canvas colour, full-bleed, under a web view
// of the page.
constexpr const char* k@TYPE@WebViewQML = R"kiv0(
import QtQuick
import QtWebEngine
import Kiv.Theme

Rectangle {
    id: view
    property string html
    readonly property Theme theme: ThemeEnvironment.theme
    color: theme.canvasBackground

    WebEngineView {
        anchors.fill: parent
        backgroundColor: "transparent"
        settings.localContentCanAccessFileUrls: false
        Component.onCompleted: loadHtml(view.html)
    }
}
)kiv0";

constexpr const char* k@TYPE@CanvasHTML = R"@DELIMITER@(@PAGE@)@DELIMITER@";
)";

// Sound plays without a click: the agent drives the page by script, not by
// user gestures.
constexpr std::string_view kCanvasResourceView = R"(
// The view as QML: the theme's canvas colour, full-bleed, under a web view
// of Resources/canvas-source.html, whose relative links resolve there.
constexpr const char* k@TYPE@WebViewQML = R"kiv0(
import QtQuick
import QtWebEngine
import Kiv.Theme

Rectangle {
    id: view
    property url page
    property string missingPage
    readonly property Theme theme: ThemeEnvironment.theme
    color: theme.canvasBackground

    WebEngineView {
        anchors.fill: parent
        backgroundColor: "transparent"
        settings.playbackRequiresUserGesture: false
        settings.localContentCanAccessFileUrls: false
        Component.onCompleted: {
            if (view.page.toString() !== "")
                url = view.page
            else
                loadHtml(view.missingPage)
        }
    }
}
)kiv0";

constexpr const char* kMissingPage = "<html><body style='font-family:sans-serif'>canvas-source.html missing from Resources/</body></html>";
)";

// Base64 lets QML, with its quotes, # signs and line breaks, travel inside a URL without
// percent-encoding. The encoded text is ASCII, so fromLatin1 loses nothing.
constexpr std::string_view kDataUrl = R"(
QUrl qmlDataUrl(const char* qml)
{
    return QUrl(QStringLiteral("data:text/plain;charset=utf-8;base64,") + QString::fromLatin1(QByteArray(qml).toBase64()));
}
)";

// Ends by closing the unnamed namespace that entryFile opens before the view piece, so it must
// follow the view and qmlDataUrl and precede kEntryPoint. @ICON_LINE@ already has its four spaces
// here, whereas @MAKE_VIEW@ starts at the margin because its pieces bring their own indentation.
constexpr std::string_view kAppClass = R"(
class @TYPE@ final : public kiv::desktop::DesktopApp {
public:
    std::string id() const override { return "@ID@"; }
    std::string displayName() const override { return "@NAME@"; }
    @ICON_LINE@

    std::unique_ptr<kiv::desktop::AppView> makeView() const override
    {
@MAKE_VIEW@
    }
};

} // namespace
)";

// The key "title" must equal the property name in kPlainView's QML. The value comes from
// displayName(), so an author who edits that method changes the text in the view too.
constexpr std::string_view kPlainMakeView = R"(        return std::make_unique<kiv::desktop::AppView>(qmlDataUrl(k@TYPE@ViewQML),
            QVariantMap { { QStringLiteral("title"), QString::fromStdString(displayName()) } });)";

// The "html" key feeds the property that kCanvasView hands to loadHtml when the view completes.
constexpr std::string_view kCanvasMakeView = R"(        return std::make_unique<kiv::desktop::AppView>(qmlDataUrl(k@TYPE@WebViewQML),
            QVariantMap { { QStringLiteral("html"), QString::fromUtf8(k@TYPE@CanvasHTML) } });)";

// `page` is set only when the file exists. Otherwise the QML property keeps its empty url and the
// view loads `missingPage`. The file name must match the last part of kCanvasResourceFile, which
// is where the store writes the page.
constexpr std::string_view kCanvasResourceMakeView = R"(        QVariantMap properties { { QStringLiteral("missingPage"), QString::fromUtf8(kMissingPage) } };
        auto page = QString::fromStdString(kiv::module::resourceDir() + "/canvas-source.html");
        if (QFileInfo::exists(page))
            properties.insert(QStringLiteral("page"), QUrl::fromLocalFile(page));
        return std::make_unique<kiv::desktop::AppView>(qmlDataUrl(k@TYPE@WebViewQML), properties);)";

// Stands outside the unnamed namespace, where the function would get internal linkage and could
// not be found by name. The direct call on the main thread is needed because a blocking queued
// call to the calling thread itself deadlocks. Registration comes before the post, so a listener
// that then reads the registry finds the app.
constexpr std::string_view kEntryPoint = R"(
// The loader calls this once, off the main thread. The app is registered
// on the main thread, and this waits until it is.
extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{
    auto registerApp = [] {
        KivAppRegistry::shared().registerApp(std::make_shared<@TYPE@>());
        KivAppRegistry::shared().center().post(KivAppRegistry::kInstalledAppsDidChange);
    };
    auto* application = QCoreApplication::instance();
    // A module host without an application shows the module's apps
    // through its channels instead.
    if (!application)
        return 0;
    if (QThread::currentThread() == application->thread())
        registerApp();
    else
        QMetaObject::invokeMethod(application, registerApp, Qt::BlockingQueuedConnection);
    return 0;
})";

// Selects the header, view and make-view pieces as a set; mixing pieces of different forms would
// leave constants undeclared or QML properties unset.
enum class Template {
    plain,
    canvasInline,
    canvasResource,
};

// `page` matters only for canvasInline, whose view is the one piece that holds @PAGE@ and
// @DELIMITER@. For the other forms it is empty and those two values go unused.
std::string entryFile(Template form, const EntryFileInput& input, std::string_view page)
{
    std::string text;
    text += form == Template::plain ? kPlainHeader : form == Template::canvasInline ? kCanvasHeader : kCanvasResourceHeader;
    text += kIncludes;
    // Has to precede the unnamed namespace opened next: makeView calls kiv::module::resourceDir(),
    // which must be declared before the class.
    if (form == Template::canvasResource)
        text += kResourceDir;
    text += "\nnamespace {\n";
    text += form == Template::plain ? kPlainView : form == Template::canvasInline ? kCanvasView : kCanvasResourceView;
    text += kDataUrl;
    text += kAppClass;
    text += kEntryPoint;
    auto makeView = form == Template::plain ? kPlainMakeView : form == Template::canvasInline ? kCanvasMakeView : kCanvasResourceMakeView;
    // One result names the class and its constants, so the view, makeView and the entry point
    // agree.
    auto type = draftnames::typeName(input.name);
    // Two passes: the first puts the pieces that hold placeholders of their
    // own in place, the second fills the values; the page goes in last.
    text = fill(text, { { "MAKE_VIEW", std::string(makeView) }, { "EXTRA_INCLUDES", form == Template::canvasResource ? std::string(kResourceIncludes) : "" } });
    // The name and app id land in ordinary string literals and are therefore escaped. The page
    // lands in a raw literal, where an escape would show up as text; it needs a delimiter chosen
    // for it instead, because a page containing ) followed by the delimiter and a quote would end
    // the literal early. The icon line gets no indentation, since kAppClass already supplies it.
    return fill(text, {
        { "TYPE", type },
        { "ID", draftnames::escapeForCppStringLiteral(input.targetAppId) },
        { "NAME", draftnames::escapeForCppStringLiteral(input.name) },
        { "ICON_LINE", iconLine("", input.icon) },
        { "DELIMITER", draftnames::rawStringDelimiter(page) },
        { "PAGE", std::string(page) },
    });
}

} // namespace

// Only the icon is escaped. Four spaces and "star" give four spaces followed by std::string icon()
// const override { return "star"; }. Drafts already on disk carry the current kIconLinePrefix, so
// changing that constant would stop ModuleDraftStore::setIcon from finding their line.
std::string iconLine(std::string_view indentation, std::string_view icon)
{
    return std::string(indentation) + std::string(kIconLinePrefix) + draftnames::escapeForCppStringLiteral(icon) + std::string(kIconLineSuffix);
}

std::string plainEntryFile(const EntryFileInput& input)
{
    return entryFile(Template::plain, input, {});
}

// Sets no limit on the page; the caller decides by length between this form and the resource form.
std::string canvasEntryFile(const EntryFileInput& input, std::string_view canvasHTML)
{
    return entryFile(Template::canvasInline, input, canvasHTML);
}

// Takes no page: the caller has to write it to kCanvasResourceFile in the draft's folder, or the
// view shows its missing-page text.
std::string canvasResourceEntryFile(const EntryFileInput& input)
{
    return entryFile(Template::canvasResource, input, {});
}

namespace {

// Does not pass through fill, so a placeholder written here would reach the reader as it stands.
constexpr std::string_view kReadmeGuidance = R"(Draft module created in Vaz Evuvi. The agent edits files under
`Sources/`. `ModuleEntry.cpp` already exports the C entry point
`kiv_module_main` and registers a placeholder `KivApp`; replace its
view and `displayName()` to taste.

## Available imports

The module build links exactly these Kiv targets of the host SDK;
any other Kiv header fails to compile with "No such file or
directory":

- `Kiv::AppKit`: `<KivAppKit/KivApp.h>` (the `KivApp` contract),
  `<KivAppKit/KivAppRegistry.h>` (`KivAppRegistry`), with the desktop
  app type `<KivDesktop/DesktopApp.h>` (`DesktopApp`, `AppView`) and
  `<KivNotifications/NotificationCenter.h>`.
- `Kiv::AppControl`: `<KivAppControl/KivControllableApp.h>`,
  `<KivAppControl/KivControlRegistry.h>` (schemas, state and invoke
  for agent-driven control).
- `Kiv::Theme`: `import Kiv.Theme` in QML (`ThemeEnvironment.theme`:
  surface, text and accent tokens, motion, typography; always honour
  the user's theme) and `<KivTheme/Theme.h>`.
- `Kiv::Geometry`: `<KivGeometry/Geometry.h>`, vector, mesh and Bezier
  helpers.
- `Kiv::ArtRenderers`: Three.js and generative-art renderers.
- `Kiv::ModXPC`, `Kiv::ModXPCUI`, `Kiv::ModXPCBridge`: `<kiv_module.h>`
  and the module host kit, for modules that run in a module host.

Plus Qt (`QtCore`, `QtGui`, `QtQml`, `QtQuick`, `QtWebEngine` from QML)
and the C++ standard library.

## Entry-point contract

Every bundle exports exactly one C entry point:

```cpp
extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{
    // Register your KivApp with KivAppRegistry::shared() on the main
    // thread, then return 0.
    return 0;
}
```

Returning non-zero aborts the install with `entryPointFailed`. The
entry point must not print to standard error; post a notification
instead.

## Iteration loop

1. `forge_file_write` to author C++ sources and QML under `Sources/`.
2. `forge_publish` bundles the draft.
3. `forge_install` builds the generated CMake project and loads the
   library. On a build failure the InstallError card shows a one-line
   summary and the full build output; read both before re-authoring.
4. The dock switches to the installed module about 350 ms after
   `forge_install` returns, so the user sees it at once.
)";

// The leading newline leaves a blank line after the guidance, which makes this a new Markdown
// paragraph.
constexpr std::string_view kReadmeCanvas = R"(
This module was promoted from a canvas snapshot. The HTML payload is
inlined in `Sources/ModuleEntry.cpp` as a raw string literal and
rendered through a WebEngineView so the module is install-ready as-is.

If the inlined HTML is large enough to slow the module build (for
example multi-megabyte base64 image or video data URLs), move the
payload to `Resources/canvas-source.html`, which the build copies
beside the module library, and load it from the module's resource
folder at run time.
)";

} // namespace

std::string readme(std::string_view name, bool fromCanvas)
{
    std::string text = "# " + std::string(name) + "\n\n" + std::string(kReadmeGuidance);
    if (fromCanvas)
        text += kReadmeCanvas;
    return text;
}

} // namespace kiv::didodura::scaffolds
