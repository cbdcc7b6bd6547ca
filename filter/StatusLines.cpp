/*
 * Buffers text so that only whole lines leave Add, and a new status line first flushes any
 * unfinished text as a line of its own.
 */
#include "filter/StatusLines.h"

#include <array>

namespace zelvo {

namespace {

bool IsStatusLine(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> kPrefixes{
        "ERROR:", "WARNING:", "INFO:", "STATE:", "ATTR:", "PAGE:", "CRIT:"};
    for (const auto p : kPrefixes)
        if (text.starts_with(p))
            return true;
    return false;
}

}  // namespace

std::string StatusLines::Add(std::string_view text)
{
    std::string out;
    // For example, pending "abc" followed by "ERROR: x\n" returns "abc\nERROR: x\n".
    if (!m_pending.empty() && IsStatusLine(text))
        out = Finish();
    m_pending.append(text);
    // Everything up to the last newline goes out now, and the tail waits for its end.
    const auto end = m_pending.rfind('\n');
    if (end != std::string::npos) {
        out.append(m_pending, 0, end + 1);
        m_pending.erase(0, end + 1);
    }
    return out;
}

std::string StatusLines::Finish()
{
    if (m_pending.empty())
        return {};
    std::string out = std::move(m_pending);
    m_pending.clear();
    out.push_back('\n');
    return out;
}

}  // namespace zelvo
