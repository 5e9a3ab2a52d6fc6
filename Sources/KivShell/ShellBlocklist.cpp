#include "KivShell/ShellBlocklist.h"

#include "KivText/Text.h"

#include <array>

namespace kiv::shell {

namespace {

struct BlockedShape {
    std::string_view pattern;
    std::string_view reason;
};

constexpr std::string_view kPipeToShell = "base64-decode-then-shell (obfuscation)";
constexpr std::string_view kCurlToShell = "curl-pipe-shell (untrusted-network exec)";
constexpr std::string_view kWgetToShell = "wget-pipe-shell (untrusted-network exec)";

// Matched as plain substrings, in this order; the first hit names the reason.
constexpr std::array<BlockedShape, 24> kBlockedShapes { {
    { "rm -rf", "recursive forced deletion (rm -rf)" },
    { "rm -fr", "recursive forced deletion (rm -fr)" },
    { "rm -r -f", "recursive forced deletion (rm -r -f split)" },
    { "rm -f -r", "recursive forced deletion (rm -f -r split)" },
    { "sudo", "privilege escalation (sudo)" },
    { "doas", "privilege escalation (doas)" },
    { "mkfs", "filesystem formatting (mkfs)" },
    { "dd ", "raw disk operation (dd)" },
    { "chmod 777", "world-writable permission (chmod 777)" },
    { "diskutil erasedisk", "disk erase (diskutil eraseDisk)" },
    { "diskutil partitiondisk", "disk partition (diskutil partitionDisk)" },
    { "diskutil eraseall", "disk erase-all" },
    { ":(){:|:&};:", "fork bomb" },
    { ">/dev/", "raw device write" },
    { "base64 -d | sh", kPipeToShell },
    { "base64 -d | bash", kPipeToShell },
    { "base64 -d|sh", kPipeToShell },
    { "base64 -d|bash", kPipeToShell },
    { "curl | sh", kCurlToShell },
    { "curl | bash", kCurlToShell },
    { "curl|sh", kCurlToShell },
    { "curl|bash", kCurlToShell },
    { "wget | sh", kWgetToShell },
    { "wget | bash", kWgetToShell },
} };

void eraseAll(std::string& text, std::string_view what)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

bool isSpace(char byte)
{
    return text::kASCIIWhitespace.find(byte) != std::string_view::npos;
}

std::string collapsedSpaces(std::string_view text)
{
    std::string collapsed;
    collapsed.reserve(text.size());
    bool inSpace = false;
    for (char byte : text) {
        if (isSpace(byte)) {
            if (!inSpace)
                collapsed += ' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        collapsed += byte;
    }
    return collapsed;
}

std::string normalized(std::string_view command)
{
    auto lowered = text::lowercased(command);
    eraseAll(lowered, "''");
    eraseAll(lowered, "\"\"");
    eraseAll(lowered, "\\");
    return collapsedSpaces(lowered);
}

} // namespace

std::optional<std::string_view> blockedReason(std::string_view command)
{
    const auto text = normalized(command);
    for (const auto& shape : kBlockedShapes) {
        if (text.contains(shape.pattern))
            return shape.reason;
    }
    return std::nullopt;
}

} // namespace kiv::shell
