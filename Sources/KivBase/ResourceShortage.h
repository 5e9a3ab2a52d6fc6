#pragma once

#include <string>
#include <string_view>

namespace kiv {

// What the operating system could not give.
enum class ResourceKind { descriptor, thread };

// Whether a refusal is Kiv's own shortage, not the peer's, the file's or
// another program's: a descriptor (socket, file, pipe) refused because Kiv
// holds all it may (EMFILE) or the system does (ENFILE), or a thread
// refused for want of resources (EAGAIN).
bool isResourceShortage(int errorNumber, ResourceKind kind = ResourceKind::descriptor);

// The one account of a shortage for the caller and the log: "Kiv has run
// out of open files (it may hold N at once): <what> could not be had; ...".
std::string resourceShortageText(std::string_view what);

// Whether Kiv holds every descriptor it may at this moment: one asked for
// now is refused for want of room. For a failure whose cause a library
// did not keep (a socket it could not open).
bool descriptorsExhaustedNow();

// Whether an error's message carries that account: a shortage met below a
// layer that passes errors on as text.
bool tellsOfResourceShortage(std::string_view message);

} // namespace kiv
