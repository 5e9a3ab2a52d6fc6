#include "KivDesktop/Program/KivDesktopApp.h"

#include "KivBase/KIVLog.h"
#include "KivChat/KeptTurnsState.h"
#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Shell/ShellAssembly.h"

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <utility>

// The quit: asked by the person or by a signal, the word on chat turns not
// saved yet, the person's answer when turns would be lost, and the stop.
namespace kiv::desktop {

void KivDesktopApp::quit()
{
    quitAsked(QuitAskedBy::person);
}

void KivDesktopApp::quitOnSignal()
{
    quitAsked(QuitAskedBy::signal);
}

void KivDesktopApp::quitAsked(QuitAskedBy by)
{
    if (m_quitting && m_chat->keptTurns().quitCanStay() && by == QuitAskedBy::signal) {
        // A logout while the person is asked: it does not wait for them.
        QTimer::singleShot(kKeptTurnsNoticeShown, this, [this] { stopAndQuit(); });
        return;
    }
    if (std::exchange(m_quitting, true))
        return;
    // The quit's line counts from here, the key or the signal.
    m_hosts->parts().brainHost.quitAskedNow();
    // Turns that wait for the chat history are named in the window before
    // it goes, so a person who quits knows where they are; turns that would
    // be lost wait for the person's answer.
    switch (m_chat->sayKeptTurnsAtQuit(by == QuitAskedBy::person)) {
    case ChatAssembly::QuitWord::lost:
        if (by == QuitAskedBy::person)
            return;
        [[fallthrough]];
    case ChatAssembly::QuitWord::kept:
        QTimer::singleShot(kKeptTurnsNoticeShown, this, [this] { stopAndQuit(); });
        return;
    case ChatAssembly::QuitWord::none:
        stopAndQuit();
        return;
    }
}

void KivDesktopApp::stay()
{
    if (!std::exchange(m_quitting, false))
        return;
    m_chat->stayAfterQuitWord();
}

void KivDesktopApp::stopAndQuit()
{
    if (std::exchange(m_stopping, true))
        return;
    m_shell->parts().delegate.applicationWillTerminate();
    if (!m_hosts->parts().brainHost.waitUntilIdle(kBrainStopLimit))
        base::KIVLog::warn("the brain did not stop within " + std::to_string(kBrainStopLimit.count()) + " s; quitting anyway.", "Kiv");
    QCoreApplication::quit();
}

} // namespace kiv::desktop
