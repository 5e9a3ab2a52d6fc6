#include "KivBase/Error.h"

#include <cerrno>
#include <cstring>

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
    return Error{std::move(text)};
}

} // namespace kiv
