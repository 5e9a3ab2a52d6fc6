#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Makes the build's QML modules importable and tells the tests where
// screenshots go.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(KivThemeQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
