/*
 * Checks surfaces that are shared between processes through named shared memory: publishing and
 * lookup, refusal of malformed objects, and removal of names whose publisher has ended. The
 * publisher's pid is part of the name, which is what sweeping and unlinking go by. forgeSurface
 * writes objects directly, so it can produce headers and sizes that do not agree; they outlive the
 * call and must be unlinked or swept. The last test loads the sample module directly and checks
 * its error when no callbacks are attached.
 */
#include "KivModXPC/ModSubprocess.h"
#include "KivModXPC/SurfaceTransport.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

using namespace kiv;
using namespace kiv::modxpc;

namespace {

// The surface objects in shared memory whose names carry `pid`.
std::vector<std::string> surfaceNamesOf(int pid)
{
    std::vector<std::string> names;
    // On Linux the objects made by shm_open appear in this directory, without the leading slash
    // that the call takes.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        auto name = entry.path().filename().string();
        if (surfacetransport::publisherOf(name) == pid)
            names.push_back(name);
    }
    return names;
}

// A hand-made object under a surface name, with whatever header and size.
std::string forgeSurface(int pid, const KivSurfaceHeader& header, std::size_t objectSize)
{
    // The counter keeps names apart within this process: for pid 4242 the first is
    // kiv.surface.4242.1.1 and the next ends in 2. O_EXCL turns a leftover of the same name into a
    // failure instead of reusing it.
    static int serial = 0;
    auto name = fmt::format("kiv.surface.{}.1.{}", pid, ++serial);
    int fd = ::shm_open(fmt::format("/{}", name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    // Setting the size fills the object with zero bytes, so the pixels after the header are zero.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(objectSize)), 0);
    // The write is cut to the object's size, because writing the whole header would enlarge an
    // object meant to be shorter. With 10 bytes requested, 10 of the 64 header bytes are written.
    EXPECT_EQ(::pwrite(fd, &header, std::min(sizeof header, objectSize), 0), static_cast<ssize_t>(std::min(sizeof header, objectSize)));
    ::close(fd);
    return name;
}

KivSurfaceHeader headerOf(std::uint32_t width, std::uint32_t height, std::uint32_t magic = KIV_SURFACE_MAGIC)
{
    KivSurfaceHeader header {};
    header.magic = magic;
    header.width = width;
    header.height = height;
    // Rows are packed at 4 bytes a pixel: a width of 64 gives a stride of 256.
    header.stride = width * 4;
    header.format = KIV_SURFACE_FORMAT_BGRA;
    return header;
}

} // namespace

TEST(SurfaceTransportTest, PublishedSurfacesAreFoundByNameWithTheirPixels)
{
    // The object sizes in this file are worked out from this 64: a 1 by 1 surface takes 64 + 4 =
    // 68 bytes.
    static_assert(sizeof(KivSurfaceHeader) == 64);
    auto first = surfacetransport::publish(3, 2);
    auto second = surfacetransport::publish(64, 64);
    ASSERT_TRUE(first && second) << (first ? second.error().message : first.error().message);
    auto prefix = fmt::format("kiv.surface.{}.", ::getpid());
    EXPECT_TRUE(first->name().starts_with(prefix)) << first->name();
    EXPECT_LE(first->name().size(), 64u);
    // The counter is the part after the last dot. It grows by one per publish in this process, so
    // nothing else may publish between the two calls above.
    auto counter = [](const std::string& name) { return std::stoull(name.substr(name.rfind('.') + 1)); };
    EXPECT_EQ(counter(second->name()), counter(first->name()) + 1);

    first->fill(0xFF112233);
    std::uint32_t corner = 0xCAFEF00D;
    // In a surface 3 pixels wide, pixel (2, 1) has index 1 * 3 + 2 = 5 and starts at byte 20. It
    // is written after fill(), which would overwrite it.
    std::memcpy(first->mutablePixels() + 5 * 4, &corner, 4);
    auto seen = surfacetransport::lookup(first->name());
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(seen->width(), 3);
    EXPECT_EQ(seen->height(), 2);
    EXPECT_EQ(seen->pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(seen->pixel(2, 1), 0xCAFEF00Du);
    // A surface obtained by lookup is for reading and hands out no writable pointer.
    EXPECT_EQ(seen->mutablePixels(), nullptr);

    // Withdrawn names are gone; the mappings stay valid.
    surfacetransport::withdraw(first->name());
    surfacetransport::withdraw(second->name());
    EXPECT_FALSE(surfacetransport::lookup(first->name()));
    EXPECT_EQ(seen->pixel(0, 0), 0xFF112233u);
}

TEST(SurfaceTransportTest, LookupRefusesWhatCannotBeShownSafely)
{
    // A pid of this process keeps the forged names apart from real ones; they
    // are unlinked below.
    int pid = ::getpid();
    struct Case {
        const char* what;
        std::string name;
        std::string errorPart;
    };
    // The width alone breaks the limit. The object gets its full 360064 bytes, so the refusal
    // cannot come from the size check.
    KivSurfaceHeader huge = headerOf(9000, 10);
    // The 64 by 64 header needs 64 + 64 * 64 * 4 = 16448 bytes, but its object has 164. The forged
    // objects are made while this table is built, so they exist before the first lookup.
    const Case cases[] = {
        { "never published", fmt::format("kiv.surface.{}.1.999999", pid), "no surface is published under 'kiv.surface." },
        { "not a surface name", "../etc/passwd", "'../etc/passwd' is not a surface name" },
        { "shorter than its header claims", forgeSurface(pid, headerOf(64, 64), 64 + 100), "header claims 16448; refused" },
        { "shorter than a header", forgeSurface(pid, headerOf(1, 1), 10), "shorter than its header; refused" },
        { "another magic", forgeSurface(pid, headerOf(1, 1, 0x1234), 68), "bad magic" },
        { "larger than 8192", forgeSurface(pid, huge, 64 + 9000 * 4 * 10), "sizes from 1 to 8192" },
    };
    for (const auto& c : cases) {
        auto found = surfacetransport::lookup(c.name);
        ASSERT_FALSE(found) << c.what;
        EXPECT_NE(found.error().message.find(c.errorPart), std::string::npos) << c.what << ": " << found.error().message;
        if (c.name.starts_with("kiv.")) {
            EXPECT_NE(found.error().message.find(c.name), std::string::npos) << c.what;
        }
    }
    // Four of the six cases made an object; the other two are just names. The count therefore also
    // shows that a refused lookup leaves the object in place.
    EXPECT_EQ(surfacetransport::unlinkNamesOf(pid), 4u);
}

TEST(SurfaceTransportTest, NamesOfEndedPublishersAreSwept)
{
    process::SpawnOptions options;
    options.program = "/bin/true";
    auto child = process::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    int deadPid = child->pid();
    // Waiting reaps the child. Until then it would be a zombie whose pid still exists, and its
    // publisher would not count as ended.
    child->wait();
    // The object is well formed, 64 + 4 bytes for one pixel, so the dead pid is the reason it
    // goes.
    auto left = forgeSurface(deadPid, headerOf(1, 1), 68);
    auto mine = surfacetransport::publish(1, 1);
    ASSERT_TRUE(mine);

    surfacetransport::sweepDeadPublishers();
    EXPECT_TRUE(surfaceNamesOf(deadPid).empty());
    EXPECT_TRUE(surfacetransport::lookup(mine->name())) << "a living publisher keeps its names";
    surfacetransport::withdraw(mine->name());
}

// The sample module loaded into this process, without a host: it has no
// surface-frame callback.
TEST(SurfaceTransportTest, TheSampleModuleRefusesToPushFramesWithoutCallbacks)
{
    // A copy of its own: other tests of this binary attach callbacks to the
    // library already loaded.
    test::TempDir folder;
    // The loader recognises a library it already has by its file, so opening the same file again
    // would return the loaded one with its attached callbacks. The copy is a different file and
    // gets its own static variables.
    auto copy = folder.file("libKivModXPCFixtureCopy.so");
    std::filesystem::copy_file(KIV_FIXTURE_MODULE, copy);
    void* module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto invoke = reinterpret_cast<KivModuleInvokeChannelFn>(::dlsym(module, "kiv_module_invoke_channel"));
    ASSERT_NE(invoke, nullptr);
    for (const char* channel : { "render-multi", "render-and-push" }) {
        std::uint8_t* out = nullptr;
        std::int32_t outLen = 0;
        char* error = nullptr;
        EXPECT_EQ(invoke(channel, nullptr, 0, &out, &outLen, &error), 1) << channel;
        // The message is allocated by the module and released by the caller with free(). The
        // output pointer may still be null, which free() accepts.
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, "hostPostSurfaceFrame callback not installed");
        std::free(error);
        std::free(out);
    }
    ::dlclose(module);
}
