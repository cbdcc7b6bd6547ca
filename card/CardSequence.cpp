/*
 * Turns a job's pages into card sides in order: fronts and backs go out through OneCmdPrintingEx,
 * cards already out from an earlier run are skipped, and a front left without its back is flushed
 * as a one-sided card. m_cards counts the cards handled, m_frontPage keeps the front's page so a
 * card is reported over both of its pages, and m_frontSkipped marks a skipped front whose card
 * still needs counting. Side returns -1 to go on, a step's status (zero or more) to stop, and 1
 * when sending failed.
 */
#include "card/CardSequence.h"

#include <string>

#include "card/CKXDevice.h"
#include "card/PrinterCalls.h"

namespace zelvo {

void CardSequence::Announce(const Dispatch& d)
{
    if (d.nColorType != CKXCtrl_Print::kBack)
        m_report.Info(m_steps.Text("Printing card ", "카드 인쇄 중: ") + std::to_string(m_cards + 1));
}

int CardSequence::Side(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width,
                       int height)
{
    // A withdrawn job stops before anything is sent or counted.
    if (const int status = m_steps.Withdrawn(); status >= 0)
        return status;
    const bool front = d.nColorType == CKXCtrl_Print::kFront;
    const bool back = d.nColorType == CKXCtrl_Print::kBack;
    // A front whose back never came goes out as a one-sided card before any
    // page that is not its back, so the printer's pending front is not lost.
    if (!back && (m_dev.FrontPending() || m_frontSkipped)) {
        const std::string line =
            "DEBUG: Front page " + std::to_string(m_frontPage) + " has no back page: printing it as a one-sided card.\n";
        if (const int status = LoneFront(line.c_str()); status >= 0)
            return status;
        Announce(d);
    }
    // A card that came out in an earlier run of the job is not sent again.
    if (m_steps.AlreadyOut(m_cards + 1)) {
        if (front) {
            m_frontPage = page;
            m_frontSkipped = true;
            // A skipped front only records its page; the card is counted when its back arrives or
            // when LoneFront runs.
            return -1;
        }
        m_frontSkipped = false;
        m_steps.CardSkipped(back ? m_frontPage : page, page);
        ++m_cards;
        return -1;
    }
    // A front alone is not yet a card, so BeforeCard runs only for a back or a one-sided page.
    if (!front)
        if (const int status = m_steps.BeforeCard(m_cards + 1); status >= 0)
            return status;
    if (!Sent(OneCmdPrintingEx(m_dev, d.nType, d.nColorType, data, length, width, height)))
        return 1;
    if (front) {
        m_frontPage = page;
        return -1;
    }
    return CardSent(back ? m_frontPage : page, page);
}

int CardSequence::LoneFront(const char* line)
{
    // The skipped front's card is counted without sending anything.
    if (m_frontSkipped) {
        m_frontSkipped = false;
        m_steps.CardSkipped(m_frontPage, m_frontPage);
        ++m_cards;
        return -1;
    }
    if (!m_dev.FrontPending())
        return -1;
    m_dev.Host()->Log(line);
    if (const int status = m_steps.BeforeCard(m_cards + 1); status >= 0)
        return status;
    // A flush result above zero is mapped to 0 so that Sent treats it as success.
    if (!Sent(m_dev.FlushPendingFront() > 0 ? 0 : -1))
        return 1;
    return CardSent(m_frontPage, m_frontPage);
}

bool CardSequence::Sent(int result)
{
    // The raw result is kept even when it is a success.
    m_sendResult = result;
    if (result != 0)
        m_steps.Fail("OneCmdPrintingEx", result);
    return result == 0;
}

int CardSequence::CardSent(int firstPage, int lastPage)
{
    // The card is counted only after the step lets the job go on.
    if (const int status = m_steps.CardSent(firstPage, lastPage); status >= 0)
        return status;
    ++m_cards;
    return -1;
}

}  // namespace zelvo
