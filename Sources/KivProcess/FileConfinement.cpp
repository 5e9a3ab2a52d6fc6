#include "KivProcess/FileConfinement.h"

#include "KivProcess/ChildConfinement.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/socket.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::process {

namespace {

// The rights and fields of later ABI versions than the system headers know.
constexpr std::uint64_t accessFsTruncate = 1ULL << 14;
constexpr std::uint64_t accessFsIoctlDevice = 1ULL << 15;
constexpr std::uint64_t accessNetBindTcp = 1ULL << 0;
constexpr std::uint64_t accessNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t scopeSignal = 1ULL << 1;

constexpr std::uint64_t fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | accessFsTruncate | accessFsIoctlDevice;
constexpr std::uint64_t readRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE
    | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t deviceRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | accessFsTruncate;

struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

struct [[gnu::packed]] PathBeneathRule {
    std::uint64_t allowedAccess;
    std::int32_t parentDescriptor;
};

std::uint64_t handledFsRights(int version)
{
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (version >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        rights |= accessFsTruncate;
    if (version >= 5)
        rights |= accessFsIoctlDevice;
    return rights;
}

// Each version grows the attributes by one field; an older kernel refuses
// the larger struct.
std::size_t attributesSize(int version)
{
    if (version >= 6)
        return sizeof(RulesetAttributes);
    if (version >= 4)
        return offsetof(RulesetAttributes, scoped);
    return offsetof(RulesetAttributes, handledAccessNet);
}

Expected<void> allowBeneath(int ruleset, const std::string& path, std::uint64_t access)
{
    base::FileDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!target.valid())
        return {};
    struct stat info {};
    if (::fstat(target.get(), &info) != 0)
        return std::unexpected(systemError("fstat", path));
    if (!S_ISDIR(info.st_mode))
        access &= fileRights;
    PathBeneathRule rule { access, target.get() };
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
        return std::unexpected(systemError("landlock_add_rule", path));
    return {};
}

#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the socket filter knows no audit architecture for this processor"
#endif

// The low 32 bits of a system call's first argument, where the socket
// family is.
constexpr std::uint32_t firstArgumentLow = offsetof(seccomp_data, args[0]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

constexpr sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
constexpr sock_filter answer(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
// Goes on `ifEqual` instructions further when the loaded word is `value`,
// else `otherwise` further.
constexpr sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t ifEqual, std::uint8_t otherwise)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifEqual, otherwise);
}

// socket() with any family but AF_UNIX fails with EAFNOSUPPORT; so does
// every call of another architecture's table (and, on x86-64, of the x32
// one), and io_uring, whose requests open sockets without socket().
// Answers 0 or the error's number, allocating nothing.
int refuseNetworkSockets() noexcept
{
    constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | EAFNOSUPPORT;
    const sock_filter program[] = {
        load(offsetof(seccomp_data, arch)),
        jumpIfEqual(thisArchitecture, 1, 0),
        answer(refuse),
        load(offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        answer(refuse),
#endif
        jumpIfEqual(__NR_io_uring_setup, 0, 1),
        answer(SECCOMP_RET_ERRNO | ENOSYS),
        jumpIfEqual(__NR_socket, 0, 3),
        load(firstArgumentLow),
        jumpIfEqual(AF_UNIX, 1, 0),
        answer(refuse),
        answer(SECCOMP_RET_ALLOW),
    };
    sock_fprog filter { static_cast<unsigned short>(std::size(program)), const_cast<sock_filter*>(program) };
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0 ? 0 : errno;
}

// The ruleset of `confinement`, made in the parent: the child only lays it
// on itself.
Expected<ChildConfinement> prepareConfinement(const FileConfinement& confinement, int version)
{
    auto handled = handledFsRights(version);
    RulesetAttributes attributes {
        handled,
        version >= 4 ? accessNetBindTcp | accessNetConnectTcp : 0,
        version >= 6 ? scopeAbstractUnixSocket | scopeSignal : 0,
    };
    base::FileDescriptor ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, attributesSize(version), 0)));
    if (!ruleset.valid())
        return std::unexpected(systemError("landlock_create_ruleset", ""));
    for (const auto& path : confinement.writable)
        KIV_TRY(allowBeneath(ruleset.get(), path, handled));
    for (const auto& path : confinement.readable)
        KIV_TRY(allowBeneath(ruleset.get(), path, readRights & handled));
    for (const auto& path : confinement.devices)
        KIV_TRY(allowBeneath(ruleset.get(), path, deviceRights & handled));
    return ChildConfinement(std::move(ruleset), confinement.localSocketsOnly);
}

} // namespace

int landlockVersion()
{
    auto version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? static_cast<int>(version) : 0;
}

int ChildConfinement::applyToThisProcess() const noexcept
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (::syscall(SYS_landlock_restrict_self, m_ruleset.get(), 0) != 0)
        return errno;
    return m_localSocketsOnly ? refuseNetworkSockets() : 0;
}

Expected<ConfinedChild> spawnConfined(const SpawnOptions& options, const FileConfinement& confinement)
{
    int version = std::min(landlockVersion(), confinement.landlockVersionLimit.value_or(landlockVersion()));
    if (version <= 0)
        return fail("could not start " + options.program + ": this kernel offers no Landlock to keep it to its files");
    // The child confines itself between its fork and its exec, so the
    // brain's threads stay free of it.
    auto prepared = KIV_TRY(prepareConfinement(confinement, version));
    auto child = KIV_TRY(ChildProcess::spawnWith(options, &prepared));
    return ConfinedChild { std::move(child), version };
}

} // namespace kiv::process
