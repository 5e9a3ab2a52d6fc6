/*
 * Ties the microphone decision to the art renderer and puts that renderer into the brain's
 * options. A scene's need for consent reaches the question window through the callback given to
 * the consent object, and the window's closing sends one answer back to everyone waiting. A
 * waiting callback is held until then, so requests made meanwhile share a single window.
 */
#include "KivDesktop/Art/ArtAssembly.h"

#include "KivDesktop/DesktopBuildNames.h"

#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivDesktop/Art/OnDemandArtRenderer.h"
#include "KivDesktop/Onboarding/MediaPermission.h"

#include "KivBase/KIVLog.h"

#include <QQmlComponent>
#include <QQuickWindow>

namespace kiv::desktop {

namespace {

MediaPermission& permissionOf(DesktopCore& core, std::unique_ptr<MediaPermission>& own)
{
    if (core.options.mediaPermission)
        return *core.options.mediaPermission;
    // Runs while m_microphone is being initialised, so m_ownPermission must stay declared before
    // it: the consent object keeps a reference to what is made here.
    own = std::make_unique<SoundInputPermission>(core.mainQueue);
    return *own;
}

} // namespace

ArtAssembly::ArtAssembly(DesktopCore& core)
    : m_core(core)
    , m_microphone(core.settings, permissionOf(core, m_ownPermission),
          [this](std::function<void(bool)> answer) { askAboutTheMicrophone(std::move(answer)); })
    , m_renderer(std::make_shared<OnDemandArtRenderer>(canvas::views::webViewModule(KIV_ART_WEB_LIBRARY),
          art::WebArtSetup { .mainQueue = core.mainQueue,
              .resourceRoot = core.options.artScriptsFolder,
              .microphoneStatus = [this] { return m_microphone.currentStatus(); } },
          core.webSandbox.refusal()))
{
    core.brainOptions.artRenderer = m_renderer;
}

ArtAssembly::~ArtAssembly()
{
    // A question still open is closed unanswered, asking no one to hear it.
    if (m_question)
        QObject::disconnect(m_question.get(), nullptr, m_question.get(), nullptr);
    m_question.reset();
}

void ArtAssembly::askAboutTheMicrophone(std::function<void(bool)> answer)
{
    // Queued before the window check, so a second request while the question is open gets the same
    // answer.
    m_waitingForAnswer.push_back(std::move(answer));
    if (m_question)
        return;
    QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kQuestionQml)));
    auto* created = component.isError() ? nullptr : component.create();
    m_question.reset(qobject_cast<QQuickWindow*>(created));
    // Also reached when the QML's root is not a window: the object is deleted and those waiting
    // hear no.
    if (!m_question) {
        delete created;
        base::KIVLog::error("the microphone question's QML failed: " + component.errorString().toStdString(), "Art");
        questionAnswered();
        return;
    }
    // Hiding is the only signal listened to, so closing the window without choosing also answers,
    // with whatever `allowed` then holds.
    QObject::connect(m_question.get(), &QWindow::visibleChanged, m_question.get(), [this](bool visible) {
        if (!visible)
            questionAnswered();
    });
    m_question->show();
    m_question->requestActivate();
}

void ArtAssembly::questionAnswered()
{
    const bool allowed = m_question && m_question->property("allowed").toBool();
    // Not deleted inside its own signal.
    if (m_question)
        m_question.release()->deleteLater();
    // The list is emptied before the calls, so an answer that asks again opens a new question.
    for (auto& answer : std::exchange(m_waitingForAnswer, {}))
        answer(allowed);
}

} // namespace kiv::desktop
