#pragma once

#include <functional>
#include <string_view>

namespace kiv::memory {

enum class ArmyLogLevel {
    debug,
    info,
    warn,
    error,
    plain, // a step trace: the message alone, no level and no subsystem
};

// Where the memory workers write their lines. The program's composition root
// may send them to its own log; tests collect them.
using ArmyLogSink = std::function<void(ArmyLogLevel level, std::string_view subsystem, std::string_view message)>;

// Leveled lines through KIVLog, step traces as plain lines on standard error.
ArmyLogSink standardArmyLogSink();

// A sink that is never empty: the given one, else the standard one.
class ArmyLog {
public:
    explicit ArmyLog(ArmyLogSink sink = {});

    void debug(std::string_view subsystem, std::string_view message) const { m_sink(ArmyLogLevel::debug, subsystem, message); }
    void info(std::string_view subsystem, std::string_view message) const { m_sink(ArmyLogLevel::info, subsystem, message); }
    void warn(std::string_view subsystem, std::string_view message) const { m_sink(ArmyLogLevel::warn, subsystem, message); }
    void error(std::string_view subsystem, std::string_view message) const { m_sink(ArmyLogLevel::error, subsystem, message); }
    void trace(std::string_view message) const { m_sink(ArmyLogLevel::plain, {}, message); }
    void write(ArmyLogLevel level, std::string_view subsystem, std::string_view message) const { m_sink(level, subsystem, message); }

private:
    ArmyLogSink m_sink;
};

} // namespace kiv::memory
