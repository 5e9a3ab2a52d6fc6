/*
 * Answers from the environment variable first and asks gsettings only when that is not set.
 */
#include "KivAvatars/SystemMotionSetting.h"

#include "KivProcess/ChildProcess.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>

namespace kiv::desktop {

namespace {

constexpr std::chrono::milliseconds kSettingsReadLimit { 2000 };

bool animationsDisabledInDesktop()
{
    process::SpawnOptions spawn;
    spawn.program = "gsettings";
    spawn.arguments = { "get", "org.gnome.desktop.interface", "enable-animations" };
    spawn.pathSearch = process::PathSearch::Yes;
    process::RunOptions options;
    options.timeout = kSettingsReadLimit;
    auto result = process::run(spawn, options);
    // A missing tool, a timeout or an error code counts as animations being on.
    if (!result || result->timedOut || result->status.code != 0)
        return false;
    return QByteArray::fromStdString(result->standardOutput).trimmed() == "false";
}

} // namespace

bool SystemMotionSetting::reduceMotion()
{
    // The variable counts even when empty. The answer is kept, failures included, so later calls
    // start no process.
    if (!m_reduce)
        m_reduce = qEnvironmentVariableIsSet("KIV_REDUCE_MOTION") || animationsDisabledInDesktop();
    return *m_reduce;
}

} // namespace kiv::desktop
