// The brain's gateway alone on 127.0.0.1 and a free port, for the load test:
// prints the port on its first line, serves until SIGINT or SIGTERM.

#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kiv::brain::GatewayOptions options;
    options.bindHost = "127.0.0.1";
    options.port = 0;
    kiv::brain::GatewayServer server(options, std::make_shared<kiv::brain::BrainRoutes>(kiv::brain::GatewayServices {}));
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().description().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*server.boundPort()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
