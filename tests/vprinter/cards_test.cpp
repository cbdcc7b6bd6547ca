/*
 * Tests the virtual printer's card queue and how the printer shows it to the host. Cards enter
 * through Take, and Advance turns elapsed time into ordered events. Faults stop the queue until it
 * is cleared by hand or command, while Cancel, power-off and busy periods drop cards or turn them
 * away. The Printer tests drive the same queue through Handle with frames built by F and compare
 * the joined answer bytes.
 */
#include <gtest/gtest.h>

#include "Cards.h"
#include "Faults.h"
#include "Printer.h"

namespace vprinter {
namespace {

// Builds card i with 100 + i as its second field and the rest empty, so cards differ by index.
Card C(unsigned index) { return Card{index, 100 + index, nullptr, 0, 0}; }

// "index:event:count@time" for each event, in order.
std::string Step(Cards& cards, int64_t now)
{
    // Advance appends the events due by now; the string keeps their order, so tests check order as
    // well as content.
    std::vector<CardEvent> ev;
    cards.Advance(now, ev);
    std::string s;
    for (const CardEvent& e : ev)
        s += std::to_string(e.card.index) + ":" + EventName(e.kind) + ":" + std::to_string(e.count) + "@" +
             std::to_string(e.atMs) + " ";
    return s;
}

void TakeAll(Cards& cards, unsigned n, int64_t now)
{
    for (unsigned i = 1; i <= n; ++i)
        cards.Take(C(i), now);
}

// With printMs 1000 and count 41 the first card finishes at 1000 as count 42, the next at 2000 as
// 43, each starting when the one before ends.
TEST(Cards, OneAtATimeEachTakingItsPrintTime)
{
    CardsConfig cfg;
    cfg.printMs = 1000;
    cfg.count = 41;
    Cards cards(cfg);
    TakeAll(cards, 3, 0);
    EXPECT_EQ(Step(cards, 999), "");
    EXPECT_TRUE(cards.Working());
    // At 2500 only cards 1 and 2 are done; card 3 would end at 3000.
    EXPECT_EQ(Step(cards, 2500), "1:printed:42@1000 2:printed:43@2000 ");
    EXPECT_EQ(Step(cards, 9000), "3:printed:44@3000 ");
    EXPECT_FALSE(cards.Working());
    // A card taken later starts when it arrives, not when the head fell idle.
    cards.Take(C(4), 10000);
    EXPECT_EQ(Step(cards, 11000), "4:printed:45@11000 ");
}

// The card at the fault never comes out and is not counted; the cards
// behind it wait until someone clears the printer, then print in order.
TEST(Cards, FaultStopsTheQueueUntilClearedByHand)
{
    // One run for each fault source, a jam and a ribbon end, both set on card 2.
    struct Case {
        bool jam;
        uint8_t code;
        const char* event;
    } cases[] = {{true, kJamCode, "jammed"}, {false, kRibbonEndCode, "ribbon-end"}};
    for (const auto& c : cases) {
        CardsConfig cfg;
        (c.jam ? cfg.jamAt : cfg.ribbonEndAt).insert(2);
        Cards cards(cfg);
        TakeAll(cards, 5, 0);
        // Card 1 is counted 1; the faulted card 2 reports count 1 as well, since it is not
        // counted.
        EXPECT_EQ(Step(cards, 10), "1:printed:1@0 2:" + std::string(c.event) + ":1@0 ") << c.event;
        EXPECT_EQ(cards.error(), c.code);
        EXPECT_EQ(Step(cards, 5000), "");
        // Cards 3 to 5 stay queued as long as the fault holds.
        EXPECT_EQ(cards.queued(), 3u);
        cards.ClearByCommand(5500);  // "!RCE" does not take a card out of the printer
        EXPECT_EQ(cards.error(), c.code);
        cards.ClearByHand(6000);
        // After the hand clear, the three waiting cards print in order with counts 2, 3 and 4.
        EXPECT_EQ(Step(cards, 6000), "3:printed:2@6000 4:printed:3@6000 5:printed:4@6000 ") << c.event;
        EXPECT_EQ(cards.error(), 0);
    }
}

TEST(Cards, FaultFromTheFrameIsClearedByCommand)
{
    Cards cards(CardsConfig{});
    Card jam = C(1);
    // A fault code carried by the card itself; unlike jamAt faults it gives way to ClearByCommand.
    jam.jamCode = 0x21;
    cards.Take(jam, 0);
    cards.Take(C(2), 0);
    EXPECT_EQ(Step(cards, 0), "1:jammed:0@0 ");
    EXPECT_EQ(cards.error(), 0x21);
    cards.ClearByCommand(5);
    EXPECT_EQ(Step(cards, 5), "2:printed:1@5 ");
}

TEST(Cards, CancelDropsTheWaitingCardsButNotTheOneAtTheHead)
{
    CardsConfig cfg;
    cfg.printMs = 1000;
    Cards cards(cfg);
    TakeAll(cards, 4, 0);
    EXPECT_EQ(Step(cards, 1500), "1:printed:1@1000 ");
    std::vector<CardEvent> ev;
    // At 1500 card 1 is out and card 2 is at the head until 2000, so only cards 3 and 4 are
    // discarded.
    cards.Cancel(1500, ev);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].card.index, 3u);
    EXPECT_EQ(ev[1].card.index, 4u);
    EXPECT_EQ(ev[1].kind, CardEvent::Discarded);
    EXPECT_EQ(Step(cards, 5000), "2:printed:2@2000 ");
    EXPECT_FALSE(cards.Working());

    // Behind a jam nothing is at the head: all waiting cards go.
    CardsConfig j;
    j.jamAt.insert(1);
    Cards jammed(j);
    TakeAll(jammed, 3, 0);
    EXPECT_EQ(Step(jammed, 0), "1:jammed:0@0 ");
    ev.clear();
    jammed.Cancel(1, ev);
    EXPECT_EQ(ev.size(), 2u);
    jammed.ClearByHand(2);
    EXPECT_EQ(Step(jammed, 3), "");
    // Count 0: the jammed card was never counted and the other two were discarded.
    EXPECT_EQ(jammed.count(), 0u);
}

TEST(Cards, SwitchedOffAfterACardLosesTheQueueAndKeepsTheCount)
{
    CardsConfig cfg;
    cfg.printMs = 100;
    // Card 2 ends at 200, so the printer is off from 200 until 200 + 3000 = 3200.
    cfg.offAfter[2] = 3000;
    Cards cards(cfg);
    TakeAll(cards, 4, 0);
    // The cards queued behind are lost with the count still 2.
    EXPECT_EQ(Step(cards, 1000), "1:printed:1@100 2:printed:2@200 3:lost:2@200 4:lost:2@200 ");
    EXPECT_FALSE(cards.On(3199));
    EXPECT_TRUE(cards.On(3200));
    EXPECT_FALSE(cards.Working());
    EXPECT_EQ(cards.count(), 2u);

    // Off until switched on, and off at the start.
    CardsConfig late;
    late.offAtStartMs = 500;
    Cards off(late);
    EXPECT_FALSE(off.On(0));
    EXPECT_TRUE(off.On(500));
    std::vector<CardEvent> ev;
    off.Take(C(1), 600);
    // A zero duration keeps it off until PowerOn, as the check at 1000000 shows.
    off.PowerOff(600, 0, ev);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, CardEvent::Lost);
    EXPECT_FALSE(off.On(1000000));
    off.PowerOn(1000000);
    EXPECT_TRUE(off.On(1000000));
}

// Builds the frame bytes and parses them back, so the frame has what FrameReader fills in; at(0)
// throws if none came out.
Frame F(const std::string& code, std::vector<uint8_t> payload = {})
{
    FrameReader r;
    std::vector<Frame> out;
    r.Feed(BuildFrame(code, payload), out);
    return out.at(0);
}

// Concatenates the reply pieces and ignores their delays.
std::vector<uint8_t> Joined(const Reply& r)
{
    std::vector<uint8_t> all;
    for (const auto& p : r.pieces)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

TEST(PrinterCards, CountIsFourBytesMostSignificantFirst)
{
    PrinterConfig c;
    c.cards.count = 0x01020304;
    Printer p(c);
    // ESC, code, status 00 06, length 4, then the count most significant first: 0x01020304 gives 1
    // 2 3 4.
    EXPECT_EQ(Joined(p.Handle(F("!GPC"), 0)),
              (std::vector<uint8_t>{0x1B, '!', 'G', 'P', 'C', 0x00, 0x06, 0, 0, 0, 4, 1, 2, 3, 4, 0x0D}));
    (void)p.Handle(F("$PTS", std::vector<uint8_t>(600)), 0);
    // Byte 14 is the count's last byte: 0x01020304 + 1 ends in 5.
    EXPECT_EQ(Joined(p.Handle(F("!GPC"), 0)).at(14), 5);
    ASSERT_EQ(p.TakeEvents().size(), 1u);
}

// Printers without a usable counter, and a device that is no card printer.
TEST(PrinterCards, CounterModesAndJunk)
{
    // Each mode changes what "!GPC" sends after one card: no data, two bytes, or the old count 7.
    struct Case {
        CounterMode mode;
        std::vector<uint8_t> after;  // "!GPC" answer once a card came out
    } const cases[] = {
        {CounterMode::NoData, {0x1B, '!', 'G', 'P', 'C', 0x00, 0x06, 0, 0, 0, 0, 0x0D}},
        {CounterMode::Short, {0x1B, '!', 'G', 'P', 'C', 0x00, 0x06, 0, 0, 0, 2, 0, 8, 0x0D}},
        {CounterMode::Still, {0x1B, '!', 'G', 'P', 'C', 0x00, 0x06, 0, 0, 0, 4, 0, 0, 0, 7, 0x0D}},
    };
    for (const auto& c : cases) {
        PrinterConfig cfg;
        cfg.cards.count = 7;
        cfg.counter = c.mode;
        Printer p(cfg);
        (void)p.Handle(F("$PTS", std::vector<uint8_t>(600)), 0);
        EXPECT_EQ(Joined(p.Handle(F("!GPC"), 0)), c.after);
    }
    PrinterConfig junkCfg;
    FaultRule rule;
    std::string err;
    // "*:junk" makes the printer answer any command with the text below instead of a frame.
    ASSERT_TRUE(ParseFault("*:junk", rule, err)) << err;
    junkCfg.faults.push_back(rule);
    Printer junk(junkCfg);
    EXPECT_EQ(Joined(junk.Handle(F("$PJS"), 0)), (std::vector<uint8_t>{'j', 'u', 'n', 'k', '\r', '\n'}));
}

TEST(Cards, AJamThatClearsItselfLetsTheLaterCardsGoOn)
{
    CardsConfig cfg;
    cfg.printMs = 1000;
    // The jam at card 2 happens at 1000 and clears at 4000, so card 3 runs from 4000 to 5000 and
    // nothing comes out at 3999.
    cfg.jamAt = {2};
    cfg.jamClearsMs = 3000;
    Cards cards(cfg);
    TakeAll(cards, 3, 0);
    EXPECT_EQ(Step(cards, 1000), "1:printed:1@1000 2:jammed:1@1000 ");
    EXPECT_EQ(cards.error(), kJamCode);
    EXPECT_EQ(Step(cards, 3999), "");
    EXPECT_EQ(Step(cards, 5000), "3:printed:2@5000 ");
    EXPECT_EQ(cards.error(), 0);
}

TEST(PrinterCards, WhatTheHostSeesOfTheCards)
{
    PrinterConfig c;
    c.cards.printMs = 1000;
    c.cards.jamAt.insert(1);
    c.busyPolls = 0;
    Printer p(c);
    auto status = [&](const char* code, int64_t t) { return p.Handle(F(code), t).status; };
    auto jobState = [&](int64_t t) { return Joined(p.Handle(F("$PJS"), t)).at(11); };
    EXPECT_EQ(p.Handle(F("$PTS", std::vector<uint8_t>(600, 1)), 0).status, kStatusAck);
    EXPECT_EQ(p.Handle(F("$PTS", std::vector<uint8_t>(600, 2)), 0).status, kStatusAck);
    // 0x800C while card 1 is jammed; "!RCE" is acknowledged but the jam stays.
    EXPECT_EQ(status("$PJS", 0), 0x800C);
    EXPECT_EQ(status("!RCE", 1), kStatusAck);
    EXPECT_EQ(status("!CSS", 2), 0x800C);  // still jammed
    // The hand clear at 10 starts card 2, which ends at 10 + 1000 = 1010.
    p.ClearByHand(10);
    EXPECT_EQ(jobState(500), 1);  // card 2 at the head
    EXPECT_EQ(jobState(1010), 0);
    const auto ev = p.TakeEvents();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].kind, CardEvent::Printed);
    EXPECT_EQ(ev[1].card.index, 2u);
    // The two payloads differ (all 1s and all 2s), and their cards' hashes must differ too.
    EXPECT_NE(ev[0].card.hash, ev[1].card.hash);

    // Switched off: nothing answers; busy: everything is turned away, a card too.
    p.PowerOff(2000, 1000);
    EXPECT_FALSE(p.Handle(F("$PJS"), 2500).answered);
    EXPECT_TRUE(p.Handle(F("$PJS"), 3000).answered);
    // Busy from 3000 to 3500: the card and "!GPC" get 0x80FB, and the count is still 1 at 3500.
    p.BusyFor(3000, 500);
    EXPECT_EQ(p.Handle(F("$PTS", std::vector<uint8_t>(600)), 3100).status, 0x80FB);
    EXPECT_EQ(status("!GPC", 3200), 0x80FB);
    EXPECT_EQ(Joined(p.Handle(F("!GPC"), 3500)).at(14), 1);
    EXPECT_FALSE(p.cards().Working());
}

// busyForMs counts from the first "$PJS": "!GVT" at 0 is acknowledged, and the busy window runs
// from 5000 to 6000.
TEST(PrinterCards, BusyForStartsAtTheFirstJobStatus)
{
    PrinterConfig c;
    c.busyForMs = 1000;
    Printer p(c);
    EXPECT_EQ(p.Handle(F("!GVT"), 0).status, kStatusAck);
    EXPECT_EQ(p.Handle(F("$PJS"), 5000).status, 0x80FB);
    EXPECT_EQ(p.Handle(F("!CRS"), 5999).status, 0x80FB);
    EXPECT_EQ(p.Handle(F("$PJS"), 6000).status, kStatusAck);
}

}  // namespace
}  // namespace vprinter
