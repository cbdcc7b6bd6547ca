/*
 * Printer turns one received command frame into a Reply. It counts the frame's code, picks the
 * fault rules that match this occurrence, and works out a status and data from the command and its
 * own state: the card pipeline, a busy window and a firmware phase. The chosen faults can then
 * silence, replace, prefix, delay or split that answer. Firmware is a phase machine: "!DFW" stores
 * a checksummed image, "!DFE", "!DFD" and "!DFV" each start only once the phase before is
 * complete, and "!DFR" installs newVersion only after verify has finished. EntryOf records a frame
 * and its reply for the traffic log.
 */
#include "Printer.h"

#include <algorithm>
#include <cstdio>

namespace vprinter {

Printer::Printer(PrinterConfig cfg)
    : cfg_(std::move(cfg)), version_(cfg_.version), cards_(cfg_.cards), nextCard_(cfg_.firstCard)
{
}

// Percent is elapsed time over phaseMs. With phaseMs 3000 and 1500 ms gone, it reports 50. Phase 1
// (file received) has no duration, so it reports 100 at once.
Printer::Progress Printer::ProgressAt(int64_t nowMs) const
{
    if (phase_ == 0)
        return {};
    if (phase_ == 1)
        return {1, 100};
    // A phaseMs of 0 or below is taken as 1, so the division is defined and any elapsed time reads
    // as 100.
    const int64_t span = std::max<int64_t>(cfg_.phaseMs, 1);
    // Clamping keeps a time before phaseStart_ at 0 and a long wait at 100.
    const int64_t pct = std::clamp<int64_t>((nowMs - phaseStart_) * 100 / span, 0, 100);
    return {phase_, int(pct)};
}

bool Printer::PhaseDone(int step, int64_t nowMs) const
{
    // True only while step is the current phase; once a later phase has begun, an earlier step no
    // longer counts as done.
    const Progress p = ProgressAt(nowMs);
    return p.step == step && p.percent >= 100;
}

uint16_t Printer::Firmware(const Frame& f, int64_t now, std::vector<uint8_t>& data, bool& restart)
{
    const auto pl = f.payload();
    const std::string& c = f.code;
    if (c == "!DFW") {
        // Checksum byte, then the image: the sum of the image bytes modulo 256.
        if (pl.empty())
            return kStatusNak;
        // The sum wraps at 256. Image bytes 0x80 and 0x90 give 0x110, so byte 0 must be 0x10. A
        // payload of only the checksum byte gives an empty image, accepted when that byte is 0.
        uint8_t sum = 0;
        for (size_t i = 1; i < pl.size(); ++i)
            sum = uint8_t(sum + pl[i]);
        if (sum != pl[0]) {
            // A bad checksum also drops any earlier image and its progress.
            phase_ = 0;
            image_.clear();
            return kStatusNak;
        }
        image_.assign(pl.begin() + 1, pl.end());
        phase_ = 1;
        phaseStart_ = now;
        return kStatusAck;
    }
    // Each phase starts only when the one before it has finished.
    auto start = [&](int step, bool ready) -> uint16_t {
        if (!ready)
            return kStatusNak;
        phase_ = step;
        phaseStart_ = now;
        return kStatusAck;
    };
    // Erase needs the file just received (phase 1), with no wait.
    if (c == "!DFE")
        return start(2, phase_ == 1);
    if (c == "!DFD")
        return start(3, PhaseDone(2, now));
    if (c == "!DFV")
        return start(4, PhaseDone(3, now));
    if (c == "!DFS") {
        const Progress p = ProgressAt(now);
        // With no update under way, the answer is step 0 and percent 0.
        data = {uint8_t(p.step), uint8_t(p.percent)};
        return kStatusAck;
    }
    // "!DFR": restart; a verified image becomes the running firmware.
    if (PhaseDone(4, now))
        version_ = cfg_.newVersion;
    // The reset and the restart happen whether or not verify completed; an unverified image is
    // discarded and the version stays.
    phase_ = 0;
    image_.clear();
    restart = true;
    return kStatusAck;
}

Reply Printer::Handle(const Frame& f, int64_t now)
{
    Reply r;
    // Advancing first lets a power or card change due by now take effect before the frame is
    // judged.
    Advance(now);
    // Switched off: nothing hears the frame.
    if (!cards_.On(now)) {
        r.faults.push_back("off");
        return r;
    }
    // Counted per code from 1, before the CR check, so bad frames count too. A frame that arrives
    // while the printer is off is not counted.
    const unsigned n = ++seen_[f.code];
    std::vector<uint8_t> data;
    uint16_t status = kStatusAck;
    const std::string& c = f.code;

    std::vector<const FaultRule*> rules;
    // A rule applies to every code when its code is "*". nth 2 matches only the second frame of
    // that code; from 3 matches the third and each one after. A zero leaves that test off.
    for (const FaultRule& fr : cfg_.faults) {
        if (fr.code != "*" && fr.code != c)
            continue;
        if (fr.nth && fr.nth != n)
            continue;
        if (fr.from && n < fr.from)
            continue;
        rules.push_back(&fr);
    }
    // Armed once per Printer, at the first "$PJS", which already falls inside the window.
    if (c == "$PJS" && cfg_.busyForMs > 0 && !busyArmed_) {
        busyArmed_ = true;
        busyUntil_ = now + cfg_.busyForMs;
    }

    // A bad CR outranks busy, and busy outranks a stored card error.
    if (!f.crOk) {
        status = kStatusNak;
    } else if (now < busyUntil_) {
        // Busy: every command is turned away, a card too.
        status = 0x80FB;
        r.faults.push_back("busy");
    } else if (cards_.error() != 0 && (c == "$PJS" || c == "!CSS")) {
        // A jammed printer reports its error until it is cleared.
        status = uint16_t(0x8000 | cards_.error());
    } else if (c == "!RCE") {
        // Advancing right after the clear lets held cards move on within this same call.
        cards_.ClearByCommand(now);
        Advance(now);
    } else if (c == "!GPC") {
        // Still always reports the configured starting count. Take k = 70000 (0x11170): Short
        // sends 11 70 and drops the high bytes, and Counts sends 00 01 11 70.
        const uint32_t k = cfg_.counter == CounterMode::Still ? cfg_.cards.count : cards_.count();
        if (cfg_.counter == CounterMode::Short)
            data = {uint8_t(k >> 8), uint8_t(k)};
        else if (cfg_.counter != CounterMode::NoData)
            data = {uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
    } else if (c == "$PJS") {
        // State 1 while stuck or while a card is working. Otherwise each leftover poll from
        // busyPolls reports 1 once and uses itself up.
        uint8_t state = 0;
        if (cfg_.stuck || cards_.Working()) {
            state = 1;
        } else if (busyLeft_ > 0) {
            state = 1;
            --busyLeft_;
        }
        data = {state, cfg_.jobNumber, 0, 0, 0, 0, 0, 0};
    } else if (c == "$PTS") {
        // The card is taken only when the frame passed the CR, busy and error checks above. A
        // rejected "$PTS" keeps no data and uses no index.
        busyLeft_ = cfg_.busyPolls;
        Card card;
        card.index = nextCard_++;
        card.hash = CardHash(f.raw);
        card.frame = std::make_shared<const std::vector<uint8_t>>(f.raw);
        // Each Jam rule overwrites jamCode, so the last one in the list wins.
        for (const FaultRule* fr : rules) {
            if (fr->kind == FaultKind::Jam) {
                // The data is taken; the card sticks on its way out.
                card.jamCode = uint8_t(fr->arg), busyLeft_ = 0;
                r.faults.push_back("jam=" + std::to_string(fr->arg));
            }
        }
        cards_.Take(std::move(card), now);
        Advance(now);
    } else if (c == "$CPJ") {
        busyLeft_ = 0;
        cards_.Cancel(now, events_);
    } else if (c == "!GVT") {
        // Four version bytes, then four fixed bytes.
        data = {version_[0], version_[1], version_[2], version_[3], 0x00, 0x01, 0x00, 0x02};
    } else if (c == "!CRS") {
        data = {0x00, cfg_.ribbonCode};
    } else if (c == "!CRC") {
        // The ribbon count: a fixed 180.
        data = {0x00, 0xB4};
    } else if (c == "!LRM") {
        data = {cfg_.ribbonKind};
    } else if (c == "!GPS") {
        data.assign(cfg_.serial.begin(), cfg_.serial.end());
    } else if (c.size() == 4 && c.compare(0, 3, "!DF") == 0 &&
               std::string_view("WEDVSR").find(c[3]) != std::string_view::npos) {
        status = Firmware(f, now, data, r.restart);
    }
    // Everything else ("!CSS", "!RCE", "$STT", "!ICD", ...) is simply acknowledged.

    bool silent = false;
    // These faults apply after the command took effect, so a card or firmware phase changes even
    // when the answer is NAK or an error. Later rules override earlier ones.
    for (const FaultRule* fr : rules) {
        switch (fr->kind) {
        case FaultKind::NoAnswer: silent = true, r.faults.push_back("none"); break;
        case FaultKind::Nak: status = kStatusNak, data.clear(), r.faults.push_back("nak"); break;
        case FaultKind::Busy: status = 0x80FB, data.clear(), r.faults.push_back("busy"); break;
        case FaultKind::Error:
            status = uint16_t(0x8000 | fr->arg), data.clear();
            r.faults.push_back("error=" + std::to_string(fr->arg));
            break;
        default: break;
        }
    }
    // A restart that was never answered still happens: the printer heard it.
    if (silent)
        return r;

    std::vector<uint8_t> answer = BuildAnswer(c, status, data);
    // The unfaulted answer is kept so a later Late fault replays it without junk, filler or echo
    // changes.
    const std::vector<uint8_t> clean = answer;
    for (const FaultRule* fr : rules) {
        // Junk replaces the answer before the faults below, so echo, late and filler act on the
        // junk bytes.
        if (fr->kind == FaultKind::Junk) {
            // Something that is not a card printer of this family.
            answer = {'j', 'u', 'n', 'k', '\r', '\n'};
            r.faults.push_back("junk");
        }
    }
    int64_t delay = 0;
    int pieces = 1;
    int64_t gap = 0;
    for (const FaultRule* fr : rules) {
        switch (fr->kind) {
        case FaultKind::WrongEcho:
            // Overwrites the answer from byte 1 onward with the rule's text.
            std::copy(fr->text.begin(), fr->text.end(), answer.begin() + 1);
            r.faults.push_back("echo=" + fr->text);
            break;
        case FaultKind::Late: {
            // An answer that belongs to an earlier command arrives first.
            std::vector<uint8_t> late = lastCode_ != c && !lastAnswer_.empty()
                                            ? lastAnswer_
                                            : BuildAnswer(c == "!CSS" ? "!RCE" : "!CSS", kStatusAck);
            answer.insert(answer.begin(), late.begin(), late.end());
            r.faults.push_back("late");
            break;
        }
        case FaultKind::Filler:
            answer.insert(answer.begin(), size_t(fr->arg), uint8_t('w'));
            r.faults.push_back("fill=" + std::to_string(fr->arg));
            break;
        case FaultKind::Split:
            // The last Split rule wins, while Delay rules add up.
            pieces = fr->arg, gap = fr->arg2;
            r.faults.push_back("split=" + std::to_string(fr->arg) + "," + std::to_string(fr->arg2));
            break;
        case FaultKind::Delay:
            delay += fr->arg;
            r.faults.push_back("delay=" + std::to_string(fr->arg));
            break;
        default: break;
        }
    }
    // The bytes are spread evenly, with any extra going to the later pieces. Ten bytes in three
    // pieces gives 10/3 = 3, then 7/2 = 3, then 4, sent at delay, delay+gap and delay+2·gap.
    // Asking for more pieces than there are bytes gives one byte each.
    const size_t k = std::min<size_t>(size_t(pieces), answer.size());
    size_t off = 0;
    for (size_t i = 0; i < k; ++i) {
        const size_t len = (answer.size() - off) / (k - i);
        Piece p;
        p.delayMs = delay + int64_t(i) * gap;
        p.bytes.assign(answer.begin() + long(off), answer.begin() + long(off + len));
        off += len;
        r.pieces.push_back(std::move(p));
    }
    r.answered = true;
    r.status = status;
    // Only answered replies update the Late source; unanswered ones leave the earlier answer in
    // place.
    lastCode_ = c;
    lastAnswer_ = clean;
    return r;
}

TrafficEntry EntryOf(const Frame& f, const Reply& r, int64_t now, std::string endpoint)
{
    TrafficEntry e;
    e.tMs = now;
    e.endpoint = std::move(endpoint);
    e.code = f.code;
    e.length = f.payload().size();
    e.payload = Hex(f.payload(), 32);
    e.crOk = f.crOk;
    e.faults = r.faults;
    if (r.answered) {
        char s[8];
        // Status as four uppercase hex digits, e.g. 0x80FB gives "80FB". An unanswered frame
        // (printer off or NoAnswer) records "none".
        std::snprintf(s, sizeof s, "%04X", r.status);
        e.answer = s;
    } else {
        e.answer = "none";
    }
    return e;
}

}  // namespace vprinter
