#pragma once

// What the test program and every child it starts write to the terminal
// while a value lives: both standard streams go to a file of its own and
// come back when it ends.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kiv::desktop::test {

class TerminalCatch {
public:
    TerminalCatch()
        : m_caught(::memfd_create("kiv-terminal", MFD_CLOEXEC))
        , m_output(::dup(STDOUT_FILENO))
        , m_error(::dup(STDERR_FILENO))
    {
        std::fflush(nullptr);
        ::dup2(m_caught, STDOUT_FILENO);
        ::dup2(m_caught, STDERR_FILENO);
    }
    ~TerminalCatch()
    {
        release();
        ::close(m_caught);
    }
    TerminalCatch(const TerminalCatch&) = delete;
    TerminalCatch& operator=(const TerminalCatch&) = delete;

    // Gives the streams back and returns what reached them.
    std::string release()
    {
        if (m_output >= 0) {
            std::fflush(nullptr);
            ::dup2(m_output, STDOUT_FILENO);
            ::dup2(m_error, STDERR_FILENO);
            ::close(m_output);
            ::close(m_error);
            m_output = m_error = -1;
        }
        std::string text;
        char buffer[4096];
        ::lseek(m_caught, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(m_caught, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int m_caught;
    int m_output;
    int m_error;
};

} // namespace kiv::desktop::test
