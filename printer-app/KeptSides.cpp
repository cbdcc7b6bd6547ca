/*
 * Holds a job's rendered sides, each either in memory in m_held or appended to an unnamed file at
 * m_end. A Side records the page, the dimensions, and where the bytes are: an index into m_held,
 * or a file offset and size. Keep copies the caller's data, Take moves the caller's buffer, and
 * Load reads a side back from either place.
 */
#include "printer-app/KeptSides.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo::app {

KeptSides::KeptSides(const std::string& folder, std::size_t inMemory) : m_inMemory(inMemory)
{
    // O_TMPFILE makes a file with no name in folder. An empty folder or a failed open leaves no
    // file.
    if (!folder.empty())
        m_file.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool KeptSides::Write(std::span<const std::uint8_t> data)
{
    // m_end moves only after the whole write, so a failed write leaves it where the side would
    // have started.
    if (!platform::WriteWholeAt(m_file.get(), data, m_end))
        return false;
    m_end += data.size();
    return true;
}

void KeptSides::Add(const Dispatch& d, int page, std::size_t size, int length, int width, int height, bool held)
{
    // Called after the bytes are stored. The file offset is m_end minus size, where the write
    // began: with m_end 300 after a 100-byte write, the offset is 200. A held side gets the index
    // of the last entry in m_held.
    Side s{d, page, length, width, height, held ? 0 : m_end - size, size};
    if (held) {
        s.held = static_cast<int>(m_held.size() - 1);
        m_heldBytes += size;
    }
    m_sides.push_back(s);
}

bool KeptSides::Keep(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height)
{
    const bool held = FitsInMemory(data.size());
    if (held)
        m_held.emplace_back(data.begin(), data.end());
    else if (!Write(data))
        return false;
    Add(d, page, data.size(), length, width, height, held);
    return true;
}

bool KeptSides::Take(const Dispatch& d, int page, std::vector<std::uint8_t>& data, int length, int width, int height)
{
    // Too large for memory: Keep copies it to the file and leaves data with the caller.
    if (!FitsInMemory(data.size()))
        return Keep(d, page, data, length, width, height);
    const std::size_t size = data.size();
    m_held.push_back(std::move(data));
    // The moved-from vector is reset to a defined empty state.
    data = {};
    Add(d, page, size, length, width, height, true);
    return true;
}

std::span<const std::uint8_t> KeptSides::Held(const Side& side) const
{
    // An out-of-range index gives an empty span, which Load treats as a size mismatch unless the
    // size is 0.
    if (side.held < 0 || static_cast<std::size_t>(side.held) >= m_held.size())
        return {};
    return m_held[static_cast<std::size_t>(side.held)];
}

bool KeptSides::Load(const Side& side, std::vector<std::uint8_t>& buffer) const
{
    if (side.held >= 0) {
        const auto held = Held(side);
        if (held.size() != side.size)
            return false;
        buffer.assign(held.begin(), held.end());
        return true;
    }
    buffer.resize(side.size);
    std::size_t done = 0;
    // The loop repeats pread over short reads; an early end of file or an error fails the load.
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
