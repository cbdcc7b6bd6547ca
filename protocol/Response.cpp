/*
 * Reads one printer answer from byte chunks and turns it into a result code. ReadResponse pulls
 * chunks from a ChunkSource and feeds each byte to Machine, a state machine that accepts three
 * shapes. The first is a bare ACK, optionally followed by SOH, '{', text, '}', EOT. The second is
 * a NAK followed by a number text up to EOT. The third is ESC, an eleven-byte header carrying
 * status and data length, the data and CR. Machine writes header, status, length and data straight
 * into the caller's ResponseRecord; a framed answer that does not echo the last sent code and has
 * a late-answer status is discarded and reading goes on.
 */
#include "protocol/Response.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/Number.h"
#include "protocol/FrameBytes.h"

namespace zelvo::protocol {

namespace {

// Bytes of this value between answers are skipped without counting as junk.
constexpr std::uint8_t kFiller = 'w';
// Header offsets of the status word and the data length.
constexpr std::size_t kStatusOffset = 5;
// Both fields are big-endian: the status sits at header bytes 5..6 and the length at 7..10, the
// last bytes of the eleven-byte header.
constexpr std::size_t kLengthOffset = 7;
// Echoes that stand for any command: code bytes 2..4 as "XXX", or as
// B2 18 00.
constexpr std::array<std::uint8_t, 3> kAnyEcho{'X', 'X', 'X'};
// Either pattern in header bytes 2..4 is accepted by EchoMatches as a match for any sent code.
constexpr std::array<std::uint8_t, 3> kAnyEchoBinary{0xB2, 0x18, 0x00};
// Junk bytes in Idle and skipped late answers share one counter. The eleventh of them fails the
// read with kResultFrameError.
constexpr int kMaxDiscards = 10;
// Texts keep room for the zero byte that callers put behind them.
constexpr std::size_t kTextLimit = kAnswerDataSize - 1;

// Complete and a non-zero result are the two ends; every other state waits for more bytes.
enum class State { Idle, Header, Data, WaitCr, AckSeen, BlockOpen, Block, BlockClose, Nak, Complete };

// The NAK text is passed as characters without copying. A parsed 0 is treated as success by the
// Nak state.
int ParseNakNumber(std::span<const std::uint8_t> text)
{
    return platform::ParseSaturatedInt(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

class Machine {
public:
    // Keeps a reference to rec and writes its header, status, length and data as bytes arrive, so
    // rec must outlive the machine.
    Machine(ResponseRecord& rec, int answerKind, bool dataExpected)
        : m_rec(rec), m_answerKind(answerKind), m_dataExpected(dataExpected)
    {
    }

    // Feeds one byte; false once the answer is complete or a result is set.
    bool Feed(std::uint8_t b, bool lastOfChunk);

    [[nodiscard]] State state() const noexcept { return m_state; }
    [[nodiscard]] int result() const noexcept { return m_result; }
    [[nodiscard]] bool framed() const noexcept { return m_framed; }
    [[nodiscard]] std::uint64_t position() const noexcept { return m_p; }
    [[nodiscard]] std::size_t stored() const noexcept { return m_stored; }
    // Public so that ReadResponse can add skipped late answers to the same count that CountJunk
    // uses.
    int discards = 0;

    // A late answer to an earlier command: forget it and wait for ours.
    void DiscardAnswer()
    {
        // Zeroing status and length keeps a skipped answer's status from deciding the final
        // result. m_abData keeps its old bytes, but with m_stored at 0 the next answer overwrites
        // them from the start.
        m_state = State::Idle;
        m_framed = false;
        m_p = 0;
        m_stored = 0;
        m_rec.m_nStatus = 0;
        m_rec.m_nDataLength = 0;
    }

private:
    void Store(std::uint8_t b, std::size_t limit)
    {
        // m_p counts every byte offered and m_stored only the bytes kept, so once the limit is hit
        // m_p runs ahead and storing stops for good. An announced length of 8000 keeps 6096 bytes
        // and counts on to 8000.
        if (m_stored < limit && m_p == m_stored)
            m_rec.m_abData[m_stored++] = b;
        ++m_p;
    }
    void Fail(int result) { m_result = result; }
    void CountJunk()
    {
        if (++discards > kMaxDiscards)
            Fail(kResultFrameError);
    }

    ResponseRecord& m_rec;
    int m_answerKind;
    bool m_dataExpected;
    State m_state = State::Idle;
    int m_result = 0;
    bool m_framed = false;
    // Next header index to fill; reaching kAnswerHeaderSize ends the header.
    std::size_t m_headerLength = 0;
    std::uint64_t m_p = 0;  // data position, counts past the buffer
    std::size_t m_stored = 0;  // bytes actually in m_abData
};

bool Machine::Feed(std::uint8_t b, bool lastOfChunk)
{
    switch (m_state) {
    case State::Idle:
        if (b == kAck) {
            // When answerKind is 6 or less and data is expected, the ACK only opens the answer and
            // a text block is awaited. Otherwise the ACK alone completes it.
            if (m_answerKind <= 6 && m_dataExpected)
                m_state = State::AckSeen;
            else
                m_state = State::Complete;
        } else if (b == kNak) {
            m_state = State::Nak;
        } else if (b == kEsc) {
            // Every framed answer stores its data from the start.
            m_framed = true;
            m_p = 0;
            m_stored = 0;
            // Clearing the header keeps bytes of an earlier answer out of the echo test.
            m_rec.m_abHeader.fill(0);
            m_rec.m_abHeader[0] = b;
            m_headerLength = 1;
            m_state = State::Header;
        } else if (b != kFiller) {
            CountJunk();
        }
        break;
    case State::Header:
        m_rec.m_abHeader[m_headerLength++] = b;
        if (m_headerLength == kAnswerHeaderSize) {
            const auto& h = m_rec.m_abHeader;
            m_rec.m_nStatus = ReadBigEndian16(std::span(h).subspan(kStatusOffset));
            m_rec.m_nDataLength = ReadBigEndian32(std::span(h).subspan(kLengthOffset));
            // A zero length skips the Data state and expects CR next.
            m_state = m_rec.m_nDataLength > 0 ? State::Data : State::WaitCr;
        }
        break;
    case State::Data:
        // Announced lengths are outside data: count them, store what fits.
        Store(b, kAnswerDataSize);
        // m_p is 64-bit, so counting up to any 32-bit announced length cannot wrap.
        if (m_p >= m_rec.m_nDataLength)
            m_state = State::WaitCr;
        break;
    case State::WaitCr:
        // Any byte other than CR right after the data is a frame error.
        if (b == kCr)
            m_state = State::Complete;
        else
            Fail(kResultFrameError);
        break;
    case State::AckSeen:
        if (b == kSoh)
            m_state = State::BlockOpen;
        else if (b == kNak)
            m_state = State::Nak;
        else if (b != kAck)
            Fail(kResultFrameError);
        break;
    case State::BlockOpen:
        if (b == '{')
            m_state = State::Block;
        else
            Fail(kResultFrameError);
        break;
    case State::Block:
        if (b == '}')
            m_state = State::BlockClose;
        else
            Store(b, kTextLimit);
        break;
    case State::BlockClose:
        // Only '}' EOT at the end of a read closes the block; a '}' inside
        // the data is kept.
        if (b == kEot && lastOfChunk) {
            m_state = State::Complete;
        } else if (b == '}') {
            // For '}}', one brace is kept and the state stays BlockClose. The brace actually
            // dropped is therefore the final one before EOT.
            Store('}', kTextLimit);
        } else {
            // The earlier '}' was data, so both it and this byte are kept. This also covers an EOT
            // that is not the last byte of a read.
            Store('}', kTextLimit);
            Store(b, kTextLimit);
            m_state = State::Block;
        }
        break;
    case State::Nak:
        if (b == kEot) {
            // m_stored never exceeds kTextLimit here, so the zero lands at most at the last index
            // of m_abData.
            m_rec.m_abData[std::min(m_stored, kTextLimit)] = 0;
            const int number = ParseNakNumber(std::span(m_rec.m_abData).first(m_stored));
            // A NAK whose number parses as 0 completes like a success; any other number becomes
            // the result.
            if (number == 0)
                m_state = State::Complete;
            else
                Fail(number);
        } else {
            Store(b, kTextLimit);
        }
        break;
    case State::Complete: break;
    }
    return m_state != State::Complete && m_result == 0;
}

bool EchoMatches(const ResponseRecord& rec)
{
    const auto& h = rec.m_abHeader;
    const auto& c = rec.m_szLastCode;
    if (h[2] == static_cast<std::uint8_t>(c[1]) && h[3] == static_cast<std::uint8_t>(c[2]) &&
        h[4] == static_cast<std::uint8_t>(c[3]))
        return true;
    const auto echoed = std::span(h).subspan(2, 3);
    return std::ranges::equal(echoed, kAnyEcho) || std::ranges::equal(echoed, kAnyEchoBinary);
}

bool IsLateAnswerStatus(std::uint16_t status)
{
    // Only the low byte counts: 0x1000 has low byte 00 and qualifies, while 0x1002 does not.
    const unsigned low = status & 0xFFu;
    return low == 0x00 || low == 0x01 || low == 0x06;
}

}  // namespace

std::span<const std::uint8_t> ResponseRecord::AnswerData() const noexcept
{
    // Clamped so that a negative or oversized m_nRcvLen cannot produce a span past the buffer.
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(m_nRcvLen, 0, kAnswerDataSize));
    return std::span(m_abData).first(n);
}

void ResponseRecord::NoteLastCode(std::span<const std::uint8_t> frame) noexcept
{
    m_szLastCode.fill(0);
    // The copy stops at the end of the frame and at index 4. A short frame leaves the remaining
    // characters zero, and [4] always stays zero as a terminator.
    for (std::size_t i = 1; i < frame.size() && i <= 4; ++i)
        m_szLastCode[i - 1] = static_cast<char>(frame[i]);
}

int MapResponseStatus(std::uint16_t status) noexcept
{
    // The listed success words map to 0 and 0x0015 maps to kResultNak. A word from 0x8000 to
    // 0x8FFF yields its low twelve bits, so 0x8014 gives 20, kResultInvalidCommand. Any other word
    // is kResultUnknown.
    switch (status) {
    case 0x0006:
    case 0x1000:
    case 0x1001:
    case 0x1002:
    case 0x1004:
    case 0x1005:
    case 0x1008: return 0;
    case 0x0015: return kResultNak;
    default: break;
    }
    if (status >= 0x8000 && status <= 0x8FFF)
        return status & 0x0FFF;
    return kResultUnknown;
}

int ReadResponse(ResponseRecord& rec, const ChunkSource& source, int answerKind, std::chrono::microseconds timeLimit,
                 bool dataExpected)
{
    // Cleared so that values from a previous answer cannot leak into this answer's result.
    rec.m_nStatus = 0;
    rec.m_nDataLength = 0;
    rec.m_nRcvLen = 0;
    Machine machine(rec, answerKind, dataExpected);
    std::array<std::uint8_t, kChunkSize> chunk{};
    // The per-read wait is timeLimit in whole milliseconds, clamped to 0..INT_MAX; a limit below 1
    // ms truncates to 0.
    const auto wait =
        std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit), std::chrono::milliseconds{0},
                   std::chrono::milliseconds{std::numeric_limits<int>::max()});
    int result = 0;
    bool done = false;

    while (!done) {
        // t0 is taken anew after each chunk that arrives, so timeLimit bounds the silence between
        // chunks, not the whole answer.
        const auto t0 = source.now();
        std::size_t got = 0;
        for (;;) {
            // A 1 ms pause before each read keeps a silent source from being polled in a tight
            // loop.
            source.sleep(std::chrono::milliseconds{1});
            int n = 0;
            const int rc = source.readChunk(chunk, n, wait);
            // A source failure ends the read with the source's own code.
            if (rc != 0) {
                result = rc;
                done = true;
                break;
            }
            // n is clamped to the buffer size, so a bad count cannot index past chunk.
            got = static_cast<std::size_t>(std::clamp<int>(n, 0, kChunkSize));
            if (got > 0)
                break;
            if (source.now() - t0 >= timeLimit) {
                // An ACK still waiting for its block when the limit runs out is accepted as
                // success. Otherwise, data position 0 means a timeout and any counted data means a
                // frame error.
                if (machine.state() == State::AckSeen)
                    result = 0;
                else
                    result = machine.position() == 0 ? kResultTimeout : kResultFrameError;
                done = true;
                break;
            }
        }
        if (done)
            break;

        for (std::size_t i = 0; i < got; ++i) {
            // The last-byte flag lets BlockClose accept EOT only at the end of a read.
            if (machine.Feed(chunk[i], i + 1 == got))
                continue;
            if (machine.result() != 0) {
                result = machine.result();
                done = true;
                break;
            }
            // Complete. A framed answer must echo our code unless it is a
            // late answer to an earlier command, which is skipped.
            if (machine.framed() && !EchoMatches(rec) && IsLateAnswerStatus(rec.m_nStatus)) {
                // Bytes left in this chunk then feed the reset machine from Idle.
                machine.DiscardAnswer();
                if (++machine.discards > kMaxDiscards) {
                    result = kResultFrameError;
                    done = true;
                    break;
                }
                // The answer we wait for may follow in the same chunk.
                continue;
            }
            // Any bytes after a completed answer in this chunk are not used.
            done = true;
            break;
        }
    }

    // A protocol or time failure stands; otherwise the status word decides.
    if (result == 0 && rec.m_nStatus != 0)
        result = MapResponseStatus(rec.m_nStatus);
    // m_nRcvLen takes the stored count, not the announced length.
    rec.m_nRcvLen = static_cast<std::int32_t>(machine.stored());
    rec.m_nResult = result;
    return result;
}

}  // namespace zelvo::protocol
