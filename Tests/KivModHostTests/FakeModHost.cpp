// A module host that misbehaves on purpose, for the supervisor's tests. The
// scenario comes from KIV_FAKE_MODHOST_SCENARIO; every message it receives is
// noted on standard error (the supervisor's log file).

#include "KivModXPC/Frame.h"
#include "KivModXPC/FramedFile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kiv::modxpc;

namespace {

void post(FramedFile& wire, const ChildToParent& message)
{
    if (auto frame = Frame::encode(message))
        (void)wire.send(*frame);
}

} // namespace

int main()
{
    const char* chosen = std::getenv("KIV_FAKE_MODHOST_SCENARIO");
    std::string scenario = chosen ? chosen : "";
    // Refused, it stays until the supervisor closes the socket, so the test
    // can read what it was sent.
    if (scenario == "kit2")
        std::signal(SIGTERM, SIG_IGN);
    FramedFile wire(kiv::base::FileDescriptor(STDIN_FILENO));
    if (scenario != "silent")
        post(wire, { ChildToParent::Handshake { scenario == "kit2" ? "2.0.0" : "1.0.0" } });
    int invokes = 0;
    while (true) {
        auto body = wire.recv();
        if (!body || !*body)
            return 0;
        auto message = Frame::decode<ParentToChild>(**body);
        if (!message)
            continue;
        std::fprintf(stderr, "received %s\n", (*body)->c_str());
        std::fflush(stderr);
        if (const auto* load = std::get_if<ParentToChild::LoadMod>(&message->value)) {
            if (scenario == "loadfail") {
                post(wire, { ChildToParent::LoadModResult { load->reqId, false, std::nullopt } });
                continue;
            }
            post(wire, { ChildToParent::LoadModResult { load->reqId, true, std::nullopt } });
            post(wire, { ChildToParent::LayerHostContext { 7, 640, 480, 2.0 } });
        } else if (const auto* invoke = std::get_if<ParentToChild::Invoke>(&message->value)) {
            if (invoke->channel == "exit76")
                std::_Exit(76);
            // "collect": never answers, and ends by a crash at the third call.
            if (scenario == "collect" && ++invokes == 3)
                std::abort();
        } else if (std::holds_alternative<ParentToChild::Shutdown>(message->value)) {
            // "noack" stays silent, so the supervisor has to signal it.
        }
    }
}
