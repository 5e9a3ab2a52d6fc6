#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

struct inotify_event;

namespace kiv::base {

// One event of an inotify read: the folder its watch was put on and the
// name in it; both empty for a queue overflow (mask IN_Q_OVERFLOW).
struct InotifyEvent {
    std::uint32_t mask { 0 };
    std::string_view folder;
    std::string_view name;
};

// An inotify instance with a watch per folder, read on a thread of its own
// once started. The events of each read come one by one, in the order the
// kernel reported them, and then `readEnded`; events of a folder whose watch
// the kernel dropped, and events without a name, are passed over. Watches
// are added before the start and afterwards only on the reading thread (from
// within the handlers).
class InotifyReader {
public:
    using OnEvent = std::function<void(const InotifyEvent&)>;
    using OnReadEnd = std::function<void()>;

    // `subject` names what is watched in the error.
    static Expected<std::unique_ptr<InotifyReader>> create(std::string_view subject);
    // Ends the reading thread before anything it reads goes.
    ~InotifyReader();
    InotifyReader(const InotifyReader&) = delete;
    InotifyReader& operator=(const InotifyReader&) = delete;

    bool addWatch(const std::string& folder, std::uint32_t events);
    std::size_t watchCount() const { return m_folders.size(); }

    void start(OnEvent onEvent, OnReadEnd readEnded);

private:
    InotifyReader(FileDescriptor inotify, FileDescriptor wake);
    void run();
    void take(const ::inotify_event& event);

    FileDescriptor m_inotify;
    FileDescriptor m_wake;
    OnEvent m_onEvent;
    OnReadEnd m_readEnded;
    std::map<int, std::string> m_folders;
    std::jthread m_thread;
};

} // namespace kiv::base
