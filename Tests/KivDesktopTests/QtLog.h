#pragma once

// The lines the program logs through Qt while a test holds this: QML's
// warnings, the web views' console and the rest, each also passed on to the
// handler that was there before.

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::test {

class QtLog {
public:
    QtLog()
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&QtLog::record);
    }
    ~QtLog() { qInstallMessageHandler(s_previous); }
    QtLog(const QtLog&) = delete;
    QtLog& operator=(const QtLog&) = delete;

    bool holds(std::string_view text) const { return !linesWith(text).empty(); }
    std::vector<std::string> linesWith(std::string_view text) const
    {
        std::lock_guard lock(s_mutex);
        std::vector<std::string> found;
        std::ranges::copy_if(s_lines, std::back_inserter(found), [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return found;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard lock(s_mutex);
            s_lines.push_back(message.toStdString());
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace kiv::desktop::test
