// Card pairing, the one door through which raster and picture pages reach
// the printer: a front waits for its back, a front whose back never comes
// goes out as a one-sided card, and every card's answer goes to the job
// steps with the page numbers of its sides. The CUPS filter and the
// printer application both send their sides through it.
#pragma once

#include <cstdint>
#include <span>

#include "card/CardPages.h"
#include "card/JobSteps.h"

class CKXDevice;

namespace zelvo {

class CardSequence {
public:
    CardSequence(CKXDevice& dev, JobSteps& steps, JobReport& report) : m_dev(dev), m_steps(steps), m_report(report) { }

    // Names the card a page starts ("Printing card N"); a back belongs to
    // the card of its front.
    void Announce(const Dispatch& d);
    // Sends one prepared side, page its page number in the job. A front
    // stays in the pipeline until its back comes. -1 to go on, otherwise
    // the exit status.
    int Side(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height);
    // The front of an odd two-sided job, sent as a one-sided card. -1 to
    // go on, otherwise the exit status.
    int LoneFront(const char* line);
    // Cards sent and answered so far.
    [[nodiscard]] int Cards() const { return m_cards; }
    // The print-data result of the last side (0 when it reached the printer).
    [[nodiscard]] int LastSendResult() const { return m_sendResult; }

private:
    // Keeps the print-data result; a side that did not reach the printer
    // fails the job. True when it went out.
    bool Sent(int result);
    int CardSent(int firstPage, int lastPage);

    CKXDevice& m_dev;
    JobSteps& m_steps;
    JobReport& m_report;
    int m_cards = 0;
    int m_frontPage = 0;  // page number of a front waiting for its back
    bool m_frontSkipped = false;  // that front's card came out in an earlier run
    int m_sendResult = 0;
};

}  // namespace zelvo
