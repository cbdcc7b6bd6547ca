/*
 * Maps command numbers to a four-character code and a payload layout, and builds the request frame
 * for a number. A constexpr table sorted by number is searched by LookupCommand, and PayloadLength
 * adds the layout's fixed bytes to the data size. BuildCommand uses both to write ESC, the code,
 * the big-endian payload length, the payload and CR, plus one trailing zero outside the frame.
 * BuildCommandFrame sizes a vector from PayloadLength, lets BuildCommand fill it and then trims
 * that trailing zero.
 */
#include "protocol/Catalogue.h"

#include <algorithm>
#include <array>
#include <limits>

#include "protocol/FrameBytes.h"

namespace zelvo::protocol {

namespace {

using L = PayloadLayout;

// Sorted by number; several numbers share one code and build the same frame.
constexpr std::array<CommandEntry, kCatalogueSize> kCatalogue{{
    {1, "!RRP", L::None},    {2, "!RCE", L::None},    {3, "!CFS", L::None},       {4, "!RIP", L::None},
    {5, "!RIP", L::None},    {6, "!RIP", L::None},    {7, "!REH", L::None},       {8, "!REH", L::None},
    {9, "!REH", L::V},       {11, "!RTC", L::None},   {13, "!RCR", L::V},         {14, "!CRS", L::None},
    {15, "!CRC", L::None},   {16, "!RRS", L::V},      {17, "!GVT", L::None},      {18, "!CSS", L::None},
    {19, "!GOX", L::None},   {20, "!GOY", L::None},   {22, "!GRS", L::None},      {23, "!GDV", L::V},
    {24, "!SDV", L::V},      {25, "!GCV", L::V},      {26, "!SCV", L::V0000},     {33, "!SRT", L::V0},
    {39, "!GPC", L::None},   {40, "!SPC", L::V32},    {43, "!SCW", L::V},         {44, "!SCS", L::V},
    {46, "!LRM", L::None},   {47, "!SRM", L::V},      {50, "!GMA", L::None},      {51, "!SMA", L::D},
    {52, "!GOI", L::None},   {53, "!AOI", L::V16_00}, {54, "!GSI", L::V},         {55, "!ASI", L::VD},
    {56, "!ARR", L::None},   {57, "!ASR", L::D},      {58, "!GRR", L::None},      {59, "!SRR", L::V},
    {60, "!GMF", L::None},   {61, "!SMF", L::D},      {62, "!GDS", L::None},      {63, "!SDS", L::D},
    {64, "!GPS", L::None},   {65, "!SPS", L::D},      {66, "!GPS", L::None},      {67, "!SPS", L::D},
    {68, "!SDP", L::V0},     {69, "!GDP", L::V},      {70, "!SRS", L::None},      {72, "!SRS", L::None},
    {73, "!SDP", L::V0},     {74, "!GDP", L::V},      {75, "!GSC", L::None},      {76, "!SSC", L::V},
    {81, "!RCL", L::None},   {82, "!RSP", L::V},      {83, "!RTL", L::None},      {84, "!RTU", L::None},
    {85, "!SCF", L::V},      {86, "!LCF", L::V},      {87, "!SCB", L::V},         {88, "!SIA", L::VD},
    {89, "!GIA", L::V},      {90, "!SEI", L::V0},     {91, "!RIM", L::None},      {92, "!HMB", L::V},
    {93, "!GSL", L::None},   {94, "!SSL", L::V},      {95, "!SHT", L::V},         {96, "!GHT", L::None},
    {97, "!CRM", L::V0},     {98, "&MEC", L::V},      {99, "&MST", L::VD},        {100, "&MWT", L::V},
    {101, "&MWT", L::V},     {102, "&MRT", L::V},     {103, "&MRT", L::V},        {104, "&MRJ", L::V},
    {105, "&MWJ", L::V},     {106, "&GBT", L::None},  {107, "&CSI", L::None},     {108, "&IMC", L::None},
    {109, "&ISC", L::D},     {110, "&ICS", L::V},     {111, "&IPO", L::V},        {112, "&IPF", L::V},
    {113, "&ISA", L::VD},    {114, "&CSA", L::None},  {115, "&SAM", L::D},        {116, "&PS1", L::D},
    {117, "&PS2", L::D},     {118, "&RMV", L::None},  {119, "&RMP", L::None},     {120, "&RCC", L::V},
    {121, "&RSC", L::VD},    {122, "&RSC", L::VD},    {123, "&RPO", L::V00},      {124, "&RPF", L::V0},
    {125, "&RSA", L::V0D},   {126, "&RMK", L::V0D},   {127, "&RMR", L::V0},       {128, "&RMW", L::V0D},
    {129, "&RMI", L::VD},    {130, "&RMD", L::VD},    {131, "!RBZ", L::V16_0000}, {132, "+LMS", L::V0D},
    {133, "+LDD", L::V0D},   {134, "+LDO", L::V},     {135, "+LUR", L::V0},       {136, "+LUR", L::V0},
    {137, "+LUW", L::V00D},  {138, "+LUW", L::V00D},  {139, "!SLB", L::V},        {140, "!GLB", L::None},
    {141, "+UMC", L::V},     {142, "+UMC", L::V},     {143, "+UMC", L::V},        {144, "+UMC", L::V},
    {145, "+UMR", L::V8},    {146, "+UMR", L::V8},    {147, "+UMR", L::V8},       {148, "+UMR", L::V8},
    {149, "+UMW", L::V8D},   {150, "+UMW", L::V8D},   {151, "+UMW", L::V8D},      {152, "+UMW", L::V8D},
    {153, "$STT", L::D},     {154, "$SOP", L::V},     {156, "$SPT", L::V000},     {157, "$CCB", L::V0},
    {158, "$CCB", L::V0},    {159, "$CCB", L::V0},    {160, "$CCB", L::V0},       {161, "$CCB", L::V0},
    {162, "$TCB", L::V7D},   {163, "$TCB", L::V7D},   {164, "$TCB", L::V7D},      {165, "$TCB", L::V7D},
    {166, "$TCB", L::V7D},   {167, "$TCB", L::V7D},   {174, "$PCP", L::V0000},    {175, "$PCP", L::V0000},
    {176, "$PCP", L::V0000}, {177, "$PCP", L::V0000}, {178, "$PCP", L::V0000},    {179, "$POL", L::V},
    {180, "$PCP", L::V0000}, {181, "$CDT", L::D},     {182, "$EOP", L::V},        {183, "$CPJ", L::V},
    {184, "$PJS", L::None},  {185, "$RPE", L::None},  {186, "$PDS", L::None},     {193, "!STM", L::V},
    {194, "!GTM", L::None},  {195, "!GTK", L::None},  {196, "!STK", L::D},        {197, "!AMK", L::V0D},
    {198, "!GIE", L::None},  {199, "!SIE", L::D},     {204, "!PSS", L::None},     {205, "!IUP", L::D},
    {206, "!CUP", L::D},     {207, "!SBP", L::D},     {208, "!LOP", L::None},     {209, "!UOP", L::D},
    {210, "!GIP", L::V},     {212, "!EBC", L::V},     {240, "&LRP", L::None},     {241, "&LSP", L::D},
    {242, "&LWP", L::D},     {243, "&LMW", L::V000},  {244, "&LCR", L::None},     {245, "&LCI", L::V0},
    {246, "&LCW", L::V0},    {247, "&LCL", L::None},  {248, "&LCE", L::None},     {249, "&LCS", L::None},
    {250, "&LCJ", L::V},     {251, "&LCY", L::V},     {252, "&LGI", L::V},        {253, "!SLF", L::None},
    {254, "!DFW", L::VD},    {255, "!DFE", L::None},  {256, "!DFD", L::None},     {257, "!DFV", L::None},
    {258, "!DFR", L::V},     {259, "!DFS", L::None},  {262, "!GCC", L::None},     {263, "!SCC", L::V0000},
    {264, "&VSO", L::VD},    {267, "!ICD", L::V4D},   {270, "!GGC", L::None},     {271, "!SGC", L::V16},
}};

// Strictly rising numbers rule out duplicates and let LookupCommand's lower_bound find each
// number. Four-character codes are what BuildCommand relies on when it copies the code into bytes
// 1..4, just before the length field at byte 5.
constexpr bool SortedAndUnique()
{
    for (std::size_t i = 1; i < kCatalogue.size(); ++i)
        if (kCatalogue[i - 1].number >= kCatalogue[i].number)
            return false;
    for (const auto& e : kCatalogue)
        if (e.code.size() != 4)
            return false;
    return true;
}
// A table edit that breaks either rule stops the build instead of producing wrong frames.
static_assert(SortedAndUnique(), "catalogue must be sorted by number, codes four characters");

// Fixed bytes between the code and the data block, value byte included.
constexpr std::size_t FixedPayload(PayloadLayout layout)
{
    // Each count is the value byte plus the zero bytes the layout names: V7D is 1 + 7 = 8 and V8
    // is 1 + 8 = 9. V16 counts two value bytes and V32 four. V4D's 5 already includes the four
    // data bytes, which is why V4D is not a data layout in CarriesData.
    switch (layout) {
    case L::None: return 0;
    case L::V: return 1;
    case L::V0: return 2;
    case L::V0000: return 5;
    case L::D: return 0;
    case L::VD: return 1;
    case L::V0D: return 2;
    case L::V7D: return 8;
    case L::V32: return 4;
    case L::V16: return 2;
    case L::V16_00: return 4;
    case L::V16_0000: return 6;
    case L::V00: return 3;
    case L::V000: return 4;
    case L::V00D: return 3;
    case L::V8: return 9;
    case L::V8D: return 9;
    case L::V4D: return 5;
    }
    // Reached only for a value outside the enumerators, which then gets no fixed bytes.
    return 0;
}

// These are the layouts whose payload ends with the caller's whole data block. For every other
// layout PayloadLength ignores the data size and BuildCommand appends no block.
constexpr bool CarriesData(PayloadLayout layout)
{
    return layout == L::D || layout == L::VD || layout == L::V0D || layout == L::V7D || layout == L::V00D ||
           layout == L::V8D;
}

}  // namespace

// Read-only view of the whole table, in number order.
std::span<const CommandEntry> CommandCatalogue() noexcept { return kCatalogue; }

std::optional<CommandEntry> LookupCommand(int number) noexcept
{
    // lower_bound yields the first entry not below number. A gap in the numbering, such as 10
    // between 9 and 11, therefore lands on 11 and is rejected by the equality test below.
    const auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), number,
                                     [](const CommandEntry& e, int n) { return e.number < n; });
    if (it == kCatalogue.end() || it->number != number)
        return std::nullopt;
    // code views a string literal with static storage, so the returned copy stays valid.
    return *it;
}

std::optional<std::size_t> PayloadLength(int number, std::size_t dataLength) noexcept
{
    const auto entry = LookupCommand(number);
    if (!entry)
        return std::nullopt;
    const std::size_t fixed = FixedPayload(entry->layout);
    if (!CarriesData(entry->layout))
        return fixed;
    // This keeps the total inside the 32-bit length field. With fixed 2 (V0D), data up to
    // 0xFFFFFFFD bytes passes and one byte more fails. Subtracting first means the check itself
    // cannot overflow.
    if (dataLength > std::numeric_limits<std::uint32_t>::max() - fixed)
        return std::nullopt;
    return fixed + dataLength;
}

std::size_t BuildCommand(int number, std::int32_t value, std::span<const std::uint8_t> data,
                         std::span<std::uint8_t> out) noexcept
{
    const auto entry = LookupCommand(number);
    // An unknown number and an over-long data block both leave payload empty, so both take the
    // ESC, CR, 0 path.
    const auto payload = PayloadLength(number, data.size());
    if (!entry || !payload) {
        // The three-byte stub is written only when out has room. The return is still 0 either way,
        // so callers send nothing.
        if (out.size() >= 3) {
            out[0] = kEsc;
            out[1] = kCr;
            out[2] = 0x00;
        }
        return 0;
    }
    // Frame length is payload plus ten: ESC, four code bytes, four length bytes and CR. For number
    // 17 (!GVT, None) that is 10 bytes, and out must hold 11 to fit the trailing zero.
    const std::size_t length = *payload + kFrameOverhead;
    if (out.size() < length + 1)
        return 0;

    const auto v = static_cast<std::uint32_t>(value);
    // Only the low byte of value is sent for one-byte layouts, and kCmdZeroValue forces it to
    // zero. For example, value 0x1234 sends 0x34 for number 9 but 0x00 for number 174.
    const std::uint8_t low = number == kCmdZeroValue ? 0 : static_cast<std::uint8_t>(v & 0xFF);
    // Zero-filling first supplies every zero byte the layouts name, plus the trailing zero, so the
    // switch only has to write value bytes.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length + 1), 0);
    out[0] = kEsc;
    std::copy(entry->code.begin(), entry->code.end(), out.begin() + 1);
    // The payload starts at byte 9, after ESC, the code and the length.
    const auto p = out.subspan(9);
    switch (entry->layout) {
    case L::None:
    case L::D: break;
    case L::V32: PutBigEndian32(p, v); break;
    case L::V16:
    case L::V16_00:
    // The three 16-bit layouts differ only in their zero tail, which the fill already wrote.
    case L::V16_0000: PutBigEndian16(p, static_cast<std::uint16_t>(v)); break;
    case L::V4D:
        // Short date blocks are padded with zeros rather than read past.
        p[0] = low;
        // Data beyond four bytes is dropped, because V4D is not a data layout and the block copy
        // below skips it.
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 4), p.begin() + 1);
        break;
    default: p[0] = low; break;
    }
    if (CarriesData(entry->layout)) {
        // Data begins right after the fixed part: at offset 1 for VD, 3 for V00D and 9 for V8D.
        const std::size_t at = FixedPayload(entry->layout);
        std::copy(data.begin(), data.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // CR at 9 + payload ends the frame. The zero after it is the extra byte that the length + 1
    // check reserved.
    out[9 + *payload] = kCr;
    out[10 + *payload] = 0x00;
    // The length field at bytes 5..8 counts only the payload, not the ten overhead bytes. For
    // number 9 with value 0x1234 the frame is ESC, !REH, 00 00 00 01, 34, CR.
    PutBigEndian32(out.subspan(5), static_cast<std::uint32_t>(*payload));
    return length;
}

std::vector<std::uint8_t> BuildCommandFrame(int number, std::int32_t value, std::span<const std::uint8_t> data)
{
    const auto payload = PayloadLength(number, data.size());
    if (!payload)
        return {};
    // Sized for the frame plus the trailing zero, so BuildCommand's size check always passes here.
    std::vector<std::uint8_t> frame(*payload + kFrameOverhead + 1);
    const std::size_t length = BuildCommand(number, value, data, frame);
    // Resizing to the returned length cuts off the trailing zero; a zero return would leave an
    // empty vector.
    frame.resize(length);
    return frame;
}

}  // namespace zelvo::protocol
