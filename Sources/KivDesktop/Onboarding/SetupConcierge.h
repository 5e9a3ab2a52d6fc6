#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// Whether the machine takes the local model server road: on Linux always,
// unless KIV_OVERRIDE_ARCH names an Intel Mac ("x86_64" or "intel", in any
// letter case); then the setup model itself is the local model.
bool isAppleSilicon(const std::optional<std::string>& overrideArch);
// The same with KIV_OVERRIDE_ARCH as the environment holds it now.
bool isAppleSilicon();

// The local model that fits `ramGB` GiB of memory.
std::string recommendedModel(int ramGB, bool appleSilicon);

// A pull's progress as the concierge shows it: "Pulling Manifest 25%"
// (an empty status reads "Fetching").
std::string pullDetail(std::string_view status, double fraction);

// What the concierge asks of the machine.
class MachineInfo {
public:
    virtual ~MachineInfo() = default;
    // Physical memory in GiB, rounded up.
    virtual int ramGB() const = 0;
    // Space free on the home folder's file system in GiB, rounded down.
    virtual int availableDiskGB() const = 0;
    // The processor as the kernel names it ("x86_64", "aarch64"), empty when unknown.
    virtual std::string architecture() const = 0;
};

// From /proc/meminfo's MemTotal (64 when it cannot be read), statvfs of
// the home folder (0 when it fails) and uname's machine.
class LinuxMachineInfo final : public MachineInfo {
public:
    static constexpr int kUnknownRAMGB = 64;

    LinuxMachineInfo(std::string home, std::string meminfo = "/proc/meminfo");

    int ramGB() const override;
    int availableDiskGB() const override;
    std::string architecture() const override;

private:
    std::string m_home;
    std::string m_meminfo;
};

} // namespace kiv::onboarding
