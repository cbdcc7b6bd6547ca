// The access-control descriptor of the log and dump files and folders:
// no access for guests and anonymous logons, all access for authenticated
// users and administrators, inherited by what the folder holds.
#pragma once

#include <windows.h>
#include <sddl.h>

namespace zelvo::platform {

inline constexpr const char* kLogFilesAcl = "D:(D;OICI;GA;;;BG)(D;OICI;GA;;;AN)(A;OICI;GA;;;AU)(A;OICI;GA;;;BA)";

// Owns the descriptor; attributes() is null when it could not be built,
// which the callers take as "default security".
class LogFilesSecurity {
public:
    LogFilesSecurity()
    {
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.bInheritHandle = FALSE;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(kLogFilesAcl, SDDL_REVISION_1, &m_descriptor,
                                                                   nullptr))
            m_attributes.lpSecurityDescriptor = m_descriptor;
    }
    ~LogFilesSecurity()
    {
        if (m_descriptor != nullptr)
            ::LocalFree(m_descriptor);
    }
    LogFilesSecurity(const LogFilesSecurity&) = delete;
    LogFilesSecurity& operator=(const LogFilesSecurity&) = delete;

    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() noexcept
    {
        return m_descriptor != nullptr ? &m_attributes : nullptr;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace zelvo::platform
