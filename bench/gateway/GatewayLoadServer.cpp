// The running program's gateway on 127.0.0.1 and a free port, for the load
// test: a whole brain built by its composition root (see BenchBrain.h) with
// no model server answering. Prints the port on its first line, serves until
// SIGINT or SIGTERM.

#include "KivBenchSupport/BenchBrain.h"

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

    kiv::bench::BenchBrain running({});
    std::printf("%u\n", static_cast<unsigned>(running.port()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
