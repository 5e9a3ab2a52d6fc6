/*
 * Answers the canvas's QML by converting Qt values to standard ones, asking the Qt-free rules and
 * converting back, and carries out desktop actions through a DesktopOpener. configure() leaves the
 * opener on the engine in a named child object; create(), which the QML engine calls for the
 * singleton, looks it up there and otherwise takes a process-wide default. Actions that can fail
 * return a message, and an empty string means success.
 */
#include "KivCanvasQt/CanvasViewKit.h"

#include "KivCanvasQt/CanvasViewRules.h"
#include "KivCanvasQt/CanvasWebRules.h"
#include "KivTheme/Theme.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

namespace kiv::canvas::views {

namespace {

constexpr const char* kConfigurationName = "kivCanvasKitConfiguration";

// Kept on the engine until the engine makes its CanvasKit instance.
class Configuration : public QObject {
public:
    // Parented to the engine and so deleted with it; the opener is only referred to, never owned.
    Configuration(DesktopOpener& opener, QObject* engine)
        : QObject(engine)
        , opener(opener)
    {
        setObjectName(QString::fromLatin1(kConfigurationName));
    }

    DesktopOpener& opener;
};

DesktopOpener& defaultOpener()
{
    // Made on first use and kept until the program exits, so every kit that refers to it can rely
    // on it.
    static XdgDesktopOpener opener;
    return opener;
}

QFont fontFor(const theme::FontToken& token)
{
    QFont font = token.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    // The token's size is applied in pixels, not points, and any fraction is cut off: 13.5 would
    // give 13.
    font.setPixelSize(static_cast<int>(token.pointSize));
    switch (token.weight) {
    case theme::FontToken::Weight::regular:
        font.setWeight(QFont::Normal);
        break;
    case theme::FontToken::Weight::medium:
        font.setWeight(QFont::Medium);
        break;
    case theme::FontToken::Weight::semibold:
        font.setWeight(QFont::DemiBold);
        break;
    }
    return font;
}

theme::ThemeMode modeNamed(const QString& mode)
{
    return theme::themeModeFrom(mode.toStdString());
}

std::optional<std::string> pathArgument(const QVariant& value)
{
    // Covers both null and undefined from QML. An empty string goes on as a path that is present
    // but empty: views::shareChoice() then words the tooltip for a file yet never offers one.
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

} // namespace

CanvasViewKit::CanvasViewKit(DesktopOpener& opener, QObject* parent)
    : QObject(parent)
    , m_opener(opener)
{
}

void CanvasViewKit::configure(QQmlEngine& engine, DesktopOpener& opener)
{
    // A second call replaces the first object, since create() looks for a single child of this
    // name. Deleting null on the first call does nothing. A kit already made keeps the opener it
    // was given.
    delete engine.findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly);
    new Configuration(opener, &engine);
}

CanvasViewKit* CanvasViewKit::create(QQmlEngine* engine, QJSEngine*)
{
    auto* found = engine ? engine->findChild<QObject*>(QString::fromLatin1(kConfigurationName), Qt::FindDirectChildrenOnly) : nullptr;
    // Configuration has no Q_OBJECT macro, which qobject_cast would need. The cast also gives null
    // when nothing was found, which leads to the default opener.
    if (auto* configuration = dynamic_cast<Configuration*>(found))
        return new CanvasViewKit(configuration->opener);
    return new CanvasViewKit(defaultOpener());
}

QFont CanvasViewKit::bodyFont() const
{
    return fontFor(theme::Typography {}.body);
}

QFont CanvasViewKit::monoFont() const
{
    return fontFor(theme::Typography {}.mono);
}

QFont CanvasViewKit::labelFont() const
{
    return fontFor(theme::Typography {}.label);
}

bool CanvasViewKit::isBlank(const QString& text) const
{
    // Without views:: the name would find this member instead of the free function; the colour
    // methods below qualify theirs for the same reason.
    return views::isBlank(text.toStdString());
}

QColor CanvasViewKit::previewBackground(const QString& mode) const
{
    return theme::toQColor(views::previewBackground(modeNamed(mode)));
}

QColor CanvasViewKit::timelineFill(const QString& mode) const
{
    return theme::toQColor(views::timelineFill(modeNamed(mode)));
}

QColor CanvasViewKit::cardOutline(const QString& mode) const
{
    return theme::toQColor(views::cardOutline(modeNamed(mode)));
}

QString CanvasViewKit::localPath(const QString& url) const
{
    QUrl parsed(url);
    if (parsed.isLocalFile())
        return parsed.toLocalFile();
    // A plain path is returned unparsed, so its special characters survive: QUrl would read
    // notes#1.txt as the path notes and a fragment. In a file URL, by contrast, a%20b.svg is
    // decoded to a b.svg.
    if (parsed.scheme().isEmpty())
        return url;
    return parsed.path();
}

QString CanvasViewKit::fileName(const QString& url) const
{
    return QFileInfo(localPath(url)).fileName();
}

void CanvasViewKit::copyPath(const QString& url) const
{
    QGuiApplication::clipboard()->setText(localPath(url));
}

QString CanvasViewKit::showInFolder(const QString& url) const
{
    auto shown = m_opener.showInFolder(localPath(url).toStdString());
    return shown ? QString() : QString::fromStdString(shown.error().message);
}

QString CanvasViewKit::openLink(const QUrl& url) const
{
    // Tested before the opener is called, so a link of another scheme never reaches the desktop.
    if (!opensInBrowser(url.scheme().toStdString()))
        return QStringLiteral("Only http and https links open in the browser.");
    // Fully encoded, so spaces and non-ASCII characters reach the launcher percent-encoded.
    auto opened = m_opener.open(url.toString(QUrl::FullyEncoded).toStdString());
    return opened ? QString() : QString::fromStdString(opened.error().message);
}

QVariantMap CanvasViewKit::shareChoice(const QVariant& attachmentPath, const QString& title, const QString& content) const
{
    auto choice = views::shareChoice(pathArgument(attachmentPath), title.toStdString(), content.toStdString(),
        [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); });
    // Indexed by ShareKind, so the order must follow the enum: file 0, text 1, none 2. A new kind
    // needs its name here, and share() compares with these same strings.
    static constexpr const char* kinds[] = { "file", "text", "none" };
    return { { QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(choice.kind)]) },
        { QStringLiteral("payload"), QString::fromStdString(choice.payload) }, { QStringLiteral("tooltip"), QString::fromStdString(choice.tooltip) } };
}

QString CanvasViewKit::share(const QVariant& attachmentPath, const QString& title, const QString& content) const
{
    // Chosen afresh rather than taken from QML, so a file deleted since the tooltip was shown
    // falls back to the text.
    auto choice = shareChoice(attachmentPath, title, content);
    auto kind = choice.value(QStringLiteral("kind")).toString();
    auto payload = choice.value(QStringLiteral("payload")).toString();
    if (kind == QLatin1String("file")) {
        auto opened = m_opener.open(payload.toStdString());
        return opened ? QString() : QString::fromStdString(opened.error().message);
    }
    if (kind == QLatin1String("text")) {
        QGuiApplication::clipboard()->setText(payload);
        return {};
    }
    return QStringLiteral("There is nothing to share.");
}

} // namespace kiv::canvas::views

#include "moc_CanvasViewKit.cpp"
