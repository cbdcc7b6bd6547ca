// A private temporary folder per test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Creates a unique folder under the system temp directory and deletes it recursively on
// destruction. Copying is disabled, so only one object removes the folder.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; on failure m_path stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps remove_all from throwing out of a destructor.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Replaces any earlier file of that name inside the folder and returns its path; a failed
    // write is not reported.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const
    {
        std::filesystem::path p = m_path / name;
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::filesystem::path m_path;
};
