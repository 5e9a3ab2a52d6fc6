#include "KivBase/Error.h"

#include "KivBase/ResourceShortage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kiv {

Error systemError(std::string_view call, std::string_view subject)
{
    return systemError(call, subject, errno);
}

Error systemError(std::string_view call, std::string_view subject, int errorNumber)
{
    std::string text(call);
    if (!subject.empty()) {
        text += "(";
        text += subject;
        text += ")";
    }
    text += " failed: ";
    text += std::strerror(errorNumber);
    if (isResourceShortage(errorNumber)) {
        text += "; ";
        text += resourceShortageText(subject.empty() ? call : subject);
    }
    return Error{std::move(text)};
}

bool isResourceShortage(int errorNumber, ResourceKind kind)
{
    if (kind == ResourceKind::thread)
        return errorNumber == EAGAIN;
    return errorNumber == EMFILE || errorNumber == ENFILE;
}

namespace {

constexpr std::string_view shortageOpening = "Kiv has run out of open files";

} // namespace

bool descriptorsExhaustedNow()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return isResourceShortage(errno);
}

bool tellsOfResourceShortage(std::string_view message)
{
    return message.find(shortageOpening) != std::string_view::npos;
}

std::string resourceShortageText(std::string_view what)
{
    std::string limit;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        limit = " (it may hold " + std::to_string(files.rlim_cur) + " at once)";
    return std::string(shortageOpening) + limit + ": " + std::string(what)
        + " could not be had; let its connections and runs finish, or raise its limit (ulimit -n, LimitNOFILE= in a service unit) and start it "
          "again";
}

} // namespace kiv
