#pragma once

#include "KivCanvasQt/CanvasWebCoordinator.h"
#include "KivCanvasWeb/CanvasWeb.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kiv::canvas::views {

// The memory of one canvas web view between its updates. The view hands
// it the page, the stream's fragment, the tab state, whether a load runs
// and whether its window is exposed; it answers with the page to load, the
// script to run and whether to pause or resume the page. Changes made in
// one turn of the event loop make one update. Only the load it asked for
// may navigate the view.
class CanvasWebController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kiv::canvas::views::CanvasWeb* web READ web WRITE setWeb NOTIFY webChanged)
    Q_PROPERTY(QString htmlContent READ htmlContent WRITE setHtmlContent NOTIFY inputsChanged)
    Q_PROPERTY(QVariant svgFragment READ svgFragment WRITE setSvgFragment NOTIFY inputsChanged)
    Q_PROPERTY(bool isTabActive READ isTabActive WRITE setIsTabActive NOTIFY inputsChanged)
    Q_PROPERTY(bool pageLoading READ pageLoading WRITE setPageLoading NOTIFY inputsChanged)
    Q_PROPERTY(bool windowExposed READ windowExposed WRITE setWindowExposed NOTIFY inputsChanged)

public:
    explicit CanvasWebController(QObject* parent = nullptr);

    CanvasWeb* web() const { return m_web; }
    void setWeb(CanvasWeb* web);
    QString htmlContent() const { return m_htmlContent; }
    void setHtmlContent(const QString& html);
    QVariant svgFragment() const { return m_svgFragment; }
    void setSvgFragment(const QVariant& fragment);
    bool isTabActive() const { return m_isTabActive; }
    void setIsTabActive(bool active);
    bool pageLoading() const { return m_pageLoading; }
    void setPageLoading(bool loading);
    bool windowExposed() const { return m_windowExposed; }
    void setWindowExposed(bool exposed);

    void classBegin() override { }
    void componentComplete() override;

    // True only for the page load this controller asked for, once.
    Q_INVOKABLE bool acceptNavigation(const QUrl& url);

Q_SIGNALS:
    void webChanged();
    void inputsChanged();
    void loadRequested(const QUrl& url);
    void scriptRequested(const QString& script);
    // True to resume the page and its sound, false to pause and mute it.
    void visibilityRequested(bool active);

private:
    CanvasWebInputs inputs() const;
    void scheduleUpdate();
    void perform(const CanvasWebActions& actions);

    QPointer<CanvasWeb> m_web;
    QString m_htmlContent;
    QVariant m_svgFragment;
    bool m_isTabActive { true };
    bool m_pageLoading { false };
    bool m_windowExposed { true };
    bool m_completed { false };
    bool m_updatePending { false };
    QUrl m_pendingLoad;
    CanvasWebCoordinator m_coordinator;
};

} // namespace kiv::canvas::views
