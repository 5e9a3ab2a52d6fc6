#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

class QWebEngineProfile;

namespace kiv::art::web {

// Where the pinned script libraries are read from: the library's own
// resources unless a test names a folder.
inline constexpr const char* kBuiltInResourceRoot = ":/kivart/res";

// Serves "kivart://res/<name>": a script of the resource root by its plain
// name (no folders), and the renderers' pages, "kivart://res/page-<n>.html",
// so that a page's relative script references find the libraries beside
// it. Only the last few pages are kept: a view loads its page at once.
class ArtSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr std::size_t kKeptPages = 16;

    explicit ArtSchemeHandler(QString resourceRoot, QObject* parent = nullptr);

    QUrl publish(std::string_view page);
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // Whether the resource root holds the script of this name.
    bool hasScript(const QString& name) const;

private:
    QString m_root;
    std::map<std::uint64_t, QByteArray> m_pages;
    std::uint64_t m_nextPage { 1 };
};

// Admits the art scheme, data: and blob: and refuses every other request
// (file, http, ws, ...), reporting each refused address.
class ArtRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using Blocked = std::function<void(const QUrl& url)>;

    explicit ArtRequestInterceptor(Blocked blocked, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Blocked m_blocked;
};

// Whether a page of the art profile may request an address of this scheme.
bool admitsArtRequest(const QString& scheme);

// An off-the-record profile for art pages: no file or remote access for
// local content, no windows or plugins, the art scheme served from
// `resourceRoot`, every other address refused. The profile owns both.
struct ArtProfile {
    QWebEngineProfile* profile;
    ArtSchemeHandler* pages;
};
ArtProfile makeArtProfile(const QString& resourceRoot, QObject* parent, ArtRequestInterceptor::Blocked blocked);

// Lets another profile's pages load the pinned libraries, as
// "<script src="kivart://res/three.min.js">": installs a handler for the
// art scheme that serves the built-in scripts (and no pages) on `profile`.
void installArtScripts(QWebEngineProfile& profile);
// The same handler for a profile of another kind (a QML view's): install it
// under kiv::web::kArtScheme; `parent` owns it.
QWebEngineUrlSchemeHandler* makeArtScriptsHandler(QObject* parent);

} // namespace kiv::art::web
