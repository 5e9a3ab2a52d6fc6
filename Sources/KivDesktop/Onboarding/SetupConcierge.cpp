/*
 * Gathers the machine facts that setup decides on and turns them into a local model name, along
 * with the text for a pull's progress. Memory is rounded up and free disk space down, and each
 * probe has a fallback value instead of an error.
 */
#include "KivOnboarding/SetupConcierge.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <charconv>
#include <cstdint>
#include <fmt/format.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace kiv::onboarding {

namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

} // namespace

bool isAppleSilicon(const std::optional<std::string>& overrideArch)
{
    if (!overrideArch)
        return true;
    auto arch = text::asciiLowercased(*overrideArch);
    // Any other name, such as "arm64", counts as true.
    return arch != "x86_64" && arch != "intel";
}

bool isAppleSilicon()
{
    return isAppleSilicon(base::environmentValue("KIV_OVERRIDE_ARCH"));
}

// Limits are inclusive and tested from the top: 24 gives "mistral-small:24b", 23 gives
// "qwen2.5:14b". Without appleSilicon the choice stops at the 7b model, however much memory there
// is.
std::string recommendedModel(int ramGB, bool appleSilicon)
{
    if (!appleSilicon)
        return ramGB >= 8 ? "qwen2.5:7b" : "qwen2.5:3b";
    if (ramGB >= 32)
        return "qwen2.5:32b";
    if (ramGB >= 24)
        return "mistral-small:24b";
    if (ramGB >= 16)
        return "qwen2.5:14b";
    if (ramGB >= 8)
        return "qwen2.5:7b";
    return "qwen2.5:3b";
}

std::string pullDetail(std::string_view status, double fraction)
{
    auto words = text::capitalizedWords(status.empty() ? std::string_view("fetching") : status);
    // The cast cuts off decimals, so 0.999 reads 99% and 100% appears only when the product
    // reaches 100.
    return fmt::format("{} {}%", words, static_cast<int>(fraction * 100));
}

LinuxMachineInfo::LinuxMachineInfo(std::string home, std::string meminfo)
    : m_home(std::move(home))
    , m_meminfo(std::move(meminfo))
{
}

int LinuxMachineInfo::ramGB() const
{
    auto text = base::readFile(m_meminfo);
    if (!text)
        return kUnknownRAMGB;
    for (auto line : text::lines(*text)) {
        if (!line.starts_with("MemTotal:"))
            continue;
        // Skips the nine characters of "MemTotal:". The trim is needed because from_chars accepts
        // no leading blanks; it stops by itself before the "kB" unit.
        auto number = text::trimmedWhitespace(line.substr(9));
        std::uint64_t kibibytes = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), kibibytes);
        if (error != std::errc() || kibibytes == 0)
            return kUnknownRAMGB;
        auto bytes = kibibytes * 1024;
        // Adding one byte less than a GiB rounds up: 16,252,928 kB is 15.5 GiB and gives 16,
        // enough for the 16 GiB model.
        return static_cast<int>((bytes + kGiB - 1) / kGiB);
    }
    return kUnknownRAMGB;
}

int LinuxMachineInfo::availableDiskGB() const
{
    struct statvfs volume {};
    if (::statvfs(m_home.c_str(), &volume) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening first
    // keeps the product in 64 bits.
    return static_cast<int>(static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize / kGiB);
}

std::string LinuxMachineInfo::architecture() const
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    return names.machine;
}

} // namespace kiv::onboarding
