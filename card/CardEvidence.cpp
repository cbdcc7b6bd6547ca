#include "card/CardEvidence.h"

namespace zelvo {

void CardEvidence::Start(int out, std::int64_t counter)
{
    m_out = out;
    m_base = m_last = counter;
    m_stoppedOn = false;
}

Finding CardEvidence::Read(int sent, std::int64_t counter, bool error, bool idle)
{
    if (counter < 0 || m_base < 0 || counter < m_last)
        return Finding::Foreign;
    m_moved = m_moved || counter > m_last;
    m_last = counter;
    const std::int64_t counted = counter - m_base;
    const std::int64_t own = sent - m_out;
    // More cards than the job had in the printer: some were not ours, so
    // the count cannot say which of ours came out.
    if (counted > own)
        return Finding::Foreign;
    if (counted == own) {
        m_out = sent;
        m_base = counter;
        return Finding::AllOut;
    }
    if (error) {
        // The cards counted came out; the printer stopped on the next one.
        m_out += static_cast<int>(counted);
        m_base = counter;
        m_stoppedOn = true;
        return Finding::Stopped;
    }
    if (!idle)
        return Finding::InFlight;
    // Done, no error seen, and short: a card was lost without a word (a jam
    // cleared before anyone asked). Which one, only when none came out.
    return counted == 0 ? Finding::Missing : Finding::Short;
}

Finding CardEvidence::Dropped(int sent, std::int64_t counter)
{
    if (counter < 0 || m_base < 0 || counter < m_last)
        return Finding::Foreign;
    m_moved = m_moved || counter > m_last;
    m_last = counter;
    const std::int64_t counted = counter - m_base;
    if (counted > sent - m_out)
        return Finding::Foreign;
    // After the printer stopped on a card, the cards behind it should have
    // waited: one counted now went past the spoilt card, so the order no
    // longer says which.
    if (m_stoppedOn && counted > 0)
        return Finding::Short;
    m_out += static_cast<int>(counted);
    m_base = counter;
    return m_out == sent ? Finding::AllOut : Finding::Exact;
}

}  // namespace zelvo
