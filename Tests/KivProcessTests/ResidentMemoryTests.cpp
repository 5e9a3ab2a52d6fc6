#include "KivProcess/ResidentMemory.h"

#include "KivProcess/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace kiv::process {
namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// Waits, as a hang guard only, until the watched tree holds `bytes`.
bool comesToHold(ResidentMemoryWatch& watch, std::uint64_t bytes)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (watch.residentBytes() < bytes) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits, as a hang guard only, until the watched tree holds nothing: the
// shell is reaped first, and its child, ended with it, can take a moment
// longer to exit and give its memory back.
bool comesToHoldNothing(ResidentMemoryWatch& watch)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (watch.residentBytes() != 0) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A shell whose child fills 300 MiB is counted with that memory, and a
// 16 GiB mapping nobody touched (a reservation) counts for nothing.
TEST(ResidentMemoryWatch, CountsWhatTheTreeHoldsNotWhatItReserves)
{
    const char* program = "import mmap, time\n"
                          "reserved = mmap.mmap(-1, 16 << 30, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | 0x4000)  # MAP_NORESERVE\n"
                          "print('reserved', flush=True)\n"
                          "input()\n"
                          "held = bytearray(300 << 20)\n"
                          "for at in range(0, len(held), 4096): held[at] = 1\n"
                          "print('held', flush=True)\n"
                          "time.sleep(60)\n";
    auto child = ChildProcess::spawn({ .program = "/bin/sh",
        .arguments = { "-c", std::string("/usr/bin/python3 -c \"$0\"; :"), program },
        .input = InputMode::Pipe,
        .output = OutputMode::Pipe,
        .error = OutputMode::Inherit });
    ASSERT_TRUE(child) << child.error().message;
    auto readLine = [&] {
        std::string line;
        char byte = 0;
        while (::read(child->outputDescriptor(), &byte, 1) == 1 && byte != '\n')
            line += byte;
        return line;
    };
    ResidentMemoryWatch watch(child->pid());
    ASSERT_EQ(readLine(), "reserved");
    // The shell and python are each a few MiB, the reservation nothing.
    std::this_thread::sleep_for(ResidentMemoryWatch::treeRefresh);
    EXPECT_LT(watch.residentBytes(), 100 * mebibyte);
    ASSERT_EQ(::write(child->inputDescriptor(), "\n", 1), 1);
    ASSERT_EQ(readLine(), "held");
    EXPECT_TRUE(comesToHold(watch, 300 * mebibyte)) << "the child's memory is the shell's tree's: " << watch.residentBytes() / mebibyte << " MiB";
    child->terminate(std::chrono::milliseconds(100));
    EXPECT_TRUE(comesToHoldNothing(watch)) << "nothing is held once the tree has ended: " << watch.residentBytes() / mebibyte << " MiB";
}

} // namespace
} // namespace kiv::process
