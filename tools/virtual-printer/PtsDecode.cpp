/*
 * DecodePts checks a "$PTS" print frame layer by layer. It first checks the header: ESC "$PTS", a
 * big-endian nLength at offset 5, and a CR at the end. It then cuts the parameter area (offsets 9
 * to 508) into ESC-led blocks whose lengths follow from their letter. CheckBlocks walks those
 * blocks in a fixed order, filling the card fields and the panel list. Finally, panel offsets are
 * laid end to end from 509 and checked against nLength and the frame. Most failures add to errors
 * and decoding goes on, so one report can list many problems. JPEG marker mismatches only add
 * notes. PtsCardToJson writes the result as JSON.
 */
#include "PtsDecode.h"

#include <cstdarg>
#include <cstdio>

namespace vprinter {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;

// Block length after ESC, letter included; 0 for an unknown letter.
size_t BlockSize(uint8_t letter)
{
    // For example, 'R' is the letter plus six bytes, so with its ESC it takes eight bytes of the
    // frame.
    switch (letter) {
    case 'P': return 3;
    case 'R': return 7;
    case 'F': return 5;
    case 'C': return 3;
    case 'O': return 8;
    case 'T':
    case 'B': return 13;
    default: return 0;
    }
}

uint32_t Be32(std::span<const uint8_t> s, size_t at)
{
    // Needs at+3 inside s; each caller ensures it (frame of 10 or more bytes, 13-byte panel
    // blocks).
    return uint32_t(s[at]) << 24 | uint32_t(s[at + 1]) << 16 | uint32_t(s[at + 2]) << 8 | s[at + 3];
}

__attribute__((format(printf, 1, 2))) std::string Fmt(const char* f, ...)
{
    char buf[200];
    va_list ap;
    va_start(ap, f);
    // Messages longer than the 200-byte buffer are cut to 199 characters.
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

struct PanelSlot {
    uint8_t letter;
    Side side;
    PanelKind kind;
};

// The panel a block describes, from its letter and panel code.
bool PanelOf(uint8_t letter, uint8_t code, PanelSlot& out)
{
    if (letter == 'T') {
        if (code == 0x00 || code == 0x20)
            out = {letter, Side::Front, PanelKind::Colour};
        else if (code == 0x0B)
            out = {letter, Side::Front, PanelKind::Black};
        else if (code == 0x10)
            out = {letter, Side::Front, PanelKind::Overlay};
        else
            return false;
        return true;
    }
    if (letter == 'B') {
        if (code == 0x80)
            out = {letter, Side::Back, PanelKind::Colour};
        else if (code == 0x8B)
            out = {letter, Side::Back, PanelKind::Black};
        else if (code == 0x90)
            out = {letter, Side::Back, PanelKind::Overlay};
        else
            return false;
        return true;
    }
    return false;
}

bool AllZero(const std::vector<uint8_t>& b, size_t from, size_t to)
{
    // The range is half-open, and bytes past the end of b count as zero.
    for (size_t i = from; i < to && i < b.size(); ++i)
        if (b[i] != 0)
            return false;
    return true;
}

void CheckBlocks(PtsCard& c)
{
    // Expected order: P R F C O(front) T(colour) [T K] [T O]
    // then for two sides O(back) B(colour) [B K] [B O].
    const auto& bl = c.blocks;
    size_t i = 0;
    auto expect = [&](uint8_t letter) -> const PtsBlock* {
        // The cursor moves only on a match. The callers below return at the first missing header
        // block, so later checks are skipped and only that error is reported.
        if (i < bl.size() && bl[i].letter == letter)
            return &bl[i++];
        c.errors.push_back(
            i < bl.size() ? Fmt("block '%c' expected, found 0x%02X at offset %zu", letter, bl[i].letter, bl[i].offset)
                          : Fmt("block '%c' missing", letter));
        return nullptr;
    };
    const PtsBlock* p = expect('P');
    if (!p)
        return;
    // bytes[0] is the letter itself, so parameters start at index 1.
    c.sopP1 = p->bytes[1];
    if (p->bytes[2] != 0)
        c.errors.push_back("SOP byte 2 is not 0");
    if (c.sopP1 != 0 && c.sopP1 != 2 && c.sopP1 != 3)
        c.errors.push_back(Fmt("SOP p1 %d unknown", c.sopP1));
    const PtsBlock* r = expect('R');
    if (!r)
        return;
    c.ribbon = r->bytes[1];
    c.cardHigh = r->bytes[4];
    if (r->bytes[2] != 1 || r->bytes[3] != 0 || r->bytes[5] != 0 || r->bytes[6] != 0)
        c.errors.push_back("SPT fixed bytes are not 01 00 .. 00 00");
    const PtsBlock* f = expect('F');
    if (!f)
        return;
    c.sideMode = f->bytes[2];
    c.overlayFlags = f->bytes[3];
    if (f->bytes[1] != 0 || f->bytes[4] != 0)
        c.errors.push_back("DataMode P1 or P4 is not 0");
    if (c.sideMode != 1 && c.sideMode != 3)
        c.errors.push_back(Fmt("DataMode side mode %d unknown", c.sideMode));
    const PtsBlock* cb = expect('C');
    if (!cb)
        return;
    if (cb->bytes[1] != 0xFF || cb->bytes[2] != 0x00)
        c.errors.push_back("CBlock is not 43 FF 00");
    const PtsBlock* o1 = expect('O');
    if (!o1)
        return;
    if (o1->bytes[1] != 0x00)
        c.errors.push_back("front OBlock byte 1 is not 0");
    if (!AllZero(o1->bytes, 3, 8))
        c.errors.push_back("front OBlock padding is not 0");

    bool frontOverlay = false, backOverlay = false, backBlock = false;
    auto panelBlocks = [&](uint8_t letter, Side side) {
        PanelKind last = PanelKind::Colour;
        bool first = true;
        // An unknown code adds no panel but still advances, so the next block is checked in its
        // place.
        while (i < bl.size() && bl[i].letter == letter) {
            const PtsBlock& b = bl[i];
            PanelSlot slot{};
            if (!PanelOf(letter, b.bytes[1], slot) || slot.side != side) {
                c.errors.push_back(Fmt("panel code 0x%02X unknown at offset %zu", b.bytes[1], b.offset));
                ++i;
                continue;
            }
            // The first block must be colour, and later kinds must strictly rise in enum order.
            // Colour, Black, Overlay or Colour, Overlay pass; a repeated Black or a Colour after
            // Black is flagged. Out-of-order blocks are still recorded as panels.
            if (first != (slot.kind == PanelKind::Colour) || (!first && slot.kind <= last))
                c.errors.push_back(Fmt("panel block 0x%02X out of order at offset %zu", b.bytes[1], b.offset));
            if (!AllZero(b.bytes, 2, 9))
                c.errors.push_back(Fmt("panel block at offset %zu has non-zero padding", b.offset));
            if (slot.kind == PanelKind::Overlay)
                (side == Side::Front ? frontOverlay : backOverlay) = true;
            PtsPanel pn;
            pn.side = side;
            pn.kind = slot.kind;
            pn.code = b.bytes[1];
            pn.size = Be32(b.bytes, 9);
            c.panels.push_back(pn);
            last = slot.kind;
            first = false;
            ++i;
        }
        // Also raised when every block of this letter had an unknown code.
        if (first)
            c.errors.push_back(std::string(SideName(side)) + " colour panel block missing");
    };
    panelBlocks('T', Side::Front);
    // A back side exists only when an 'O' block follows the front panels; sideMode is compared
    // with this afterwards.
    if (i < bl.size() && bl[i].letter == 'O') {
        const PtsBlock& o2 = bl[i++];
        backBlock = true;
        if (o2.bytes[1] != 0x80 || !AllZero(o2.bytes, 2, 8))
            c.errors.push_back("back OBlock is not 4F 80 00..");
        panelBlocks('B', Side::Back);
    }
    // Anything left after the back panels is out of place; only the first leftover block is named.
    if (i < bl.size())
        c.errors.push_back(Fmt("unexpected block '%c' at offset %zu", bl[i].letter, bl[i].offset));

    c.twoSided = backBlock;
    if ((c.sideMode == 3) != backBlock)
        c.errors.push_back("DataMode side mode does not match the back blocks");
    // Byte 2 must be 0x30 exactly when there is a back side, and 0x00 otherwise.
    if ((o1->bytes[2] == 0x30) != backBlock || (o1->bytes[2] != 0x30 && o1->bytes[2] != 0x00))
        c.errors.push_back(Fmt("front OBlock byte 2 0x%02X does not match the side mode", o1->bytes[2]));
    // Bit 0 stands for a front overlay panel and bit 1 for a back one. Flags 0x03 thus need
    // overlays on both sides, and any other set bit is an error.
    if (bool(c.overlayFlags & 1) != frontOverlay || bool(c.overlayFlags & 2) != backOverlay || (c.overlayFlags & ~3u))
        c.errors.push_back(Fmt("DataMode overlay flags 0x%02X do not match the overlay blocks", c.overlayFlags));
}

}  // namespace

PtsCard DecodePts(std::span<const uint8_t> frame)
{
    PtsCard c;
    c.frameLength = frame.size();
    // Ten is the smallest frame: five header bytes, four length bytes and the CR.
    if (frame.size() < 10) {
        c.errors.push_back("frame shorter than 10 bytes");
        return c;
    }
    if (frame[0] != kEsc || frame[1] != '$' || frame[2] != 'P' || frame[3] != 'T' || frame[4] != 'S') {
        c.errors.push_back("frame does not start with ESC $PTS");
        return c;
    }
    // nLength counts the bytes between the length field and the CR. A 1510-byte frame should
    // announce 1500.
    c.nLength = Be32(frame, 5);
    // Widening to 64 bits stops an nLength near 2^32 from wrapping the sum.
    if (uint64_t{c.nLength} + 10 != frame.size())
        c.errors.push_back(Fmt("nLength %u + 10 differs from the frame length %zu", c.nLength, frame.size()));
    if (frame.back() != kCr)
        c.errors.push_back("frame does not end with CR");
    if (c.nLength < 500)
        c.errors.push_back(Fmt("nLength %u is below 500", c.nLength));
    // Unlike the checks above, this one stops decoding: the block scan below reads up to offset
    // 508, which needs at least 510 bytes.
    if (frame.size() < kPtsDataOffset + 1) {
        c.errors.push_back("frame ends inside the parameter area");
        return c;
    }

    size_t pos = kPtsParamOffset;
    // The scan stops at the first byte that is not ESC; what follows must be zero padding.
    while (pos + 1 < kPtsDataOffset && frame[pos] == kEsc) {
        const uint8_t letter = frame[pos + 1];
        const size_t size = BlockSize(letter);
        if (size == 0) {
            c.errors.push_back(Fmt("unknown block letter 0x%02X at offset %zu", letter, pos + 1));
            break;
        }
        // A block must end by offset 508; one crossing into the data area stops the scan.
        if (pos + 1 + size > kPtsDataOffset) {
            c.errors.push_back(Fmt("block '%c' at offset %zu runs past the parameter area", letter, pos + 1));
            break;
        }
        PtsBlock b;
        b.letter = letter;
        b.offset = pos + 1;
        b.bytes.assign(frame.begin() + long(pos + 1), frame.begin() + long(pos + 1 + size));
        c.blocks.push_back(std::move(b));
        pos += 1 + size;
    }
    // Padding is checked only when nothing has failed yet, so a scan that broke off is not
    // reported a second time.
    if (c.errors.empty()) {
        for (size_t k = pos; k < kPtsDataOffset; ++k) {
            if (frame[k] != 0) {
                c.errors.push_back(Fmt("parameter area holds 0x%02X at offset %zu after the last block", frame[k], k));
                break;
            }
        }
    }
    CheckBlocks(c);

    // Panels are contiguous from 509 in data order. Sizes 1000 and 200 give offsets 509 and 1509.
    uint64_t sum = 0;
    for (auto& p : c.panels) {
        p.offset = kPtsDataOffset + sum;
        sum += p.size;
    }
    // The first 500 bytes of nLength are the parameter area, so the panels must fill the rest
    // exactly. The announced size is printed signed, so a short nLength shows as negative.
    if (sum + 500 != c.nLength)
        c.errors.push_back(Fmt("panel sizes add up to %llu, nLength announces %lld", (unsigned long long)sum,
                               (long long)c.nLength - 500));
    // Panels are only usable when they lie inside the frame, before the CR.
    const uint64_t dataEnd = frame.size() - 1;
    for (auto& p : c.panels) {
        if (p.size == 0)
            continue;
        if (p.offset + p.size > dataEnd) {
            c.errors.push_back(std::string(SideName(p.side)) + " " + PanelName(p.kind) + " panel runs past the frame");
            // A zero size makes this loop, and any later reader that skips empty panels, leave the
            // panel alone.
            p.size = 0;
            continue;
        }
        const uint8_t* d = frame.data() + p.offset;
        // FFD8 and FFD9 are the JPEG start and end markers. Missing ones only add a note and leave
        // ok untouched.
        if (p.size < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[p.size - 2] != 0xFF || d[p.size - 1] != 0xD9)
            c.notes.push_back(std::string(SideName(p.side)) + " " + PanelName(p.kind) +
                              " panel does not start with FFD8 and end with FFD9");
    }
    c.ok = c.errors.empty();
    return c;
}

const char* SideName(Side s) { return s == Side::Front ? "front" : "back"; }

const char* PanelName(PanelKind k)
{
    switch (k) {
    case PanelKind::Colour: return "colour";
    case PanelKind::Black: return "black";
    case PanelKind::Overlay: return "overlay";
    }
    return "?";
}

namespace {

std::string Quote(const std::string& s)
{
    std::string o = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\')
            o += '\\', o += ch;
        else if (static_cast<unsigned char>(ch) < 0x20)
            o += Fmt("\\u%04x", static_cast<unsigned char>(ch));
        else
            o += ch;
    }
    return o + "\"";
}

}  // namespace

std::string PtsCardToJson(const PtsCard& c)
{
    std::string j = "{\n";
    j += "  \"ok\": " + std::string(c.ok ? "true" : "false") + ",\n";
    j += "  \"frameLength\": " + std::to_string(c.frameLength) + ",\n";
    j += "  \"nLength\": " + std::to_string(c.nLength) + ",\n";
    j += "  \"sopP1\": " + std::to_string(c.sopP1) + ",\n";
    j += "  \"ribbon\": " + std::to_string(c.ribbon) + ",\n";
    j += "  \"cardHigh\": " + std::to_string(c.cardHigh) + ",\n";
    j += "  \"sideMode\": " + std::to_string(c.sideMode) + ",\n";
    j += "  \"overlayFlags\": " + std::to_string(c.overlayFlags) + ",\n";
    j += "  \"twoSided\": " + std::string(c.twoSided ? "true" : "false") + ",\n";
    j += "  \"blocks\": [";
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        const auto& b = c.blocks[i];
        std::string hex;
        // Block bytes become one string of space-separated hex, such as "43 FF 00".
        for (uint8_t v : b.bytes)
            hex += Fmt(hex.empty() ? "%02X" : " %02X", v);
        j += std::string(i ? ",\n" : "\n") + "    {\"letter\": " + Quote(std::string(1, char(b.letter))) +
             ", \"offset\": " + std::to_string(b.offset) + ", \"bytes\": " + Quote(hex) + "}";
    }
    // An empty array stays on one line as [].
    j += c.blocks.empty() ? "],\n" : "\n  ],\n";
    j += "  \"panels\": [";
    for (size_t i = 0; i < c.panels.size(); ++i) {
        const auto& p = c.panels[i];
        j += std::string(i ? ",\n" : "\n") + "    {\"side\": " + Quote(SideName(p.side)) +
             ", \"kind\": " + Quote(PanelName(p.kind)) + ", \"code\": " + std::to_string(p.code) +
             ", \"size\": " + std::to_string(p.size) + ", \"offset\": " + std::to_string(p.offset) + "}";
    }
    j += c.panels.empty() ? "],\n" : "\n  ],\n";
    auto list = [&](const char* name, const std::vector<std::string>& v, bool last) {
        j += std::string("  \"") + name + "\": [";
        for (size_t i = 0; i < v.size(); ++i)
            j += (i ? ", " : "") + Quote(v[i]);
        // Only the last list omits the trailing comma.
        j += last ? "]\n" : "],\n";
    };
    list("errors", c.errors, false);
    list("notes", c.notes, true);
    return j + "}\n";
}

}  // namespace vprinter
