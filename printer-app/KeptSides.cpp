#include "printer-app/KeptSides.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo::app {

KeptSides::KeptSides(const std::string& folder)
{
    if (!folder.empty())
        m_file.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool KeptSides::Keep(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height)
{
    if (m_file) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(m_file.get(), data.data() + done, data.size() - done,
                                       static_cast<off_t>(m_end + done));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
    } else {
        m_memory.insert(m_memory.end(), data.begin(), data.end());
    }
    m_sides.push_back({d, page, length, width, height, m_end, data.size()});
    m_end += data.size();
    return true;
}

bool KeptSides::Load(const Side& side, std::vector<std::uint8_t>& buffer) const
{
    buffer.resize(side.size);
    if (!m_file) {
        if (side.offset + side.size > m_memory.size())
            return false;
        std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(side.offset), side.size, buffer.begin());
        return true;
    }
    std::size_t done = 0;
    while (done < side.size) {
        const ssize_t n =
            ::pread(m_file.get(), buffer.data() + done, side.size - done, static_cast<off_t>(side.offset + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zelvo::app
