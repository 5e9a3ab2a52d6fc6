#pragma once

#include <string>
#include <vector>

namespace kiv::test {

// A fresh folder under the system's temporary directory, removed with all
// its contents when the value is dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the life of the value and restores the
// previous value (or its absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_hadValue { false };
    std::string m_previous;
};

// The names in a folder, sorted, without "." and ".."; none for a folder
// that cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

} // namespace kiv::test
