/*
 * Routes leveled lines to the matching KIVLog function and gives ArmyLog a sink it can call
 * without a check.
 */
#include "KivMemory/Army/ArmyLog.h"

#include "KivBase/KIVLog.h"

#include <cstdio>
#include <string>

namespace kiv::memory {

ArmyLogSink standardArmyLogSink()
{
    return [](ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
        switch (level) {
        case ArmyLogLevel::debug:
            return base::KIVLog::debug(message, subsystem);
        case ArmyLogLevel::info:
            return base::KIVLog::info(message, subsystem);
        case ArmyLogLevel::warn:
            return base::KIVLog::warn(message, subsystem);
        case ArmyLogLevel::error:
            return base::KIVLog::error(message, subsystem);
        case ArmyLogLevel::plain:
            // A step trace names its part itself.
            return base::KIVLog::debug(message, {});
        }
    };
}

ArmyLog::ArmyLog(ArmyLogSink sink)
    : m_sink(sink ? std::move(sink) : standardArmyLogSink())
{
}

} // namespace kiv::memory
