#pragma once

#include "KivCanvasQt/DesktopOpener.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv::canvas::views {

// What the canvas's QML views ask of C++ (`CanvasKit` in QML, one per
// engine): their colours by theme mode, the theme's fonts, the blank test,
// and the actions that reach the desktop (clipboard, file manager, Share).
class CanvasViewKit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CanvasKit)
    QML_SINGLETON
    Q_PROPERTY(QFont bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QFont monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QFont labelFont READ labelFont CONSTANT)

public:
    explicit CanvasViewKit(DesktopOpener& opener, QObject* parent = nullptr);

    // The opener the engine's instance uses, set before the engine loads
    // any canvas view; it must outlive the engine. xdg-open otherwise.
    static void configure(QQmlEngine& engine, DesktopOpener& opener);
    static CanvasViewKit* create(QQmlEngine* engine, QJSEngine*);

    QFont bodyFont() const;
    QFont monoFont() const;
    QFont labelFont() const;

    Q_INVOKABLE bool isBlank(const QString& text) const;
    Q_INVOKABLE QColor previewBackground(const QString& mode) const;
    Q_INVOKABLE QColor timelineFill(const QString& mode) const;
    Q_INVOKABLE QColor cardOutline(const QString& mode) const;

    // The file-system path of a file URL (the path of any other URL).
    Q_INVOKABLE QString localPath(const QString& url) const;
    Q_INVOKABLE QString fileName(const QString& url) const;
    // Replaces the clipboard with the path alone, never the URL.
    Q_INVOKABLE void copyPath(const QString& url) const;
    // Why the folder could not be shown; empty when it was.
    Q_INVOKABLE QString showInFolder(const QString& url) const;
    // Hands an http(s) link to the user's browser. Why it did not open (a
    // link of another scheme, or the launcher's reason); empty once opened.
    Q_INVOKABLE QString openLink(const QUrl& url) const;

    // {"kind": "file" | "text" | "none", "payload", "tooltip"}; a null or
    // undefined path means the artifact has none.
    Q_INVOKABLE QVariantMap shareChoice(const QVariant& attachmentPath, const QString& title, const QString& content) const;
    // Opens the file, else copies the text. Why nothing was shared (nothing
    // to share, or the file's program refused); empty when it was.
    Q_INVOKABLE QString share(const QVariant& attachmentPath, const QString& title, const QString& content) const;

private:
    DesktopOpener& m_opener;
};

} // namespace kiv::canvas::views
