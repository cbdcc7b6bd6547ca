// The download tool's answer reader, fed from memory.
//
// Input: byte 0 picks the exchange (bits 0-1 the code last written, bits
// 2-3 the answer kind, bit 4 data expected, bit 5 the long time limit);
// byte 1 the count n (0-8) of read-length bytes that follow. The rest is
// what the printer sends, handed out in reads of those lengths in turn:
// 0 is an empty read, 255 a failed read, 1-127 that many bytes, 128-254
// (v-127)*8 bytes. Without lengths every read takes up to a whole chunk.
#include <chrono>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "protocol/Response.h"

using namespace zelvo::protocol;

namespace {

constexpr std::array<const char*, 4> kCodes{"!GVT", "$PJS", "!DFS", "!ICD"};
constexpr std::array<int, 4> kKinds{0, 0, 267, 7};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zfuzz::Reader in({data, size});
    const std::uint8_t mode = in.Byte();
    const std::size_t nLengths = in.Byte() % 9;
    const zfuzz::HeapCopy lengths(in.Take(nLengths));
    const zfuzz::HeapCopy wire(in.Rest());

    ResponseRecord rec;
    const char* code = kCodes[mode & 3];
    const std::uint8_t frame[] = {0x1B, std::uint8_t(code[0]), std::uint8_t(code[1]), std::uint8_t(code[2]),
                                  std::uint8_t(code[3])};
    rec.NoteLastCode(frame);
    // Leftovers of an earlier answer must not leak into this one.
    rec.m_nRcvLen = 1234;

    std::int64_t now = 0;
    std::size_t pos = 0;
    std::size_t turn = 0;
    const auto bytes = wire.span();
    const auto lens = lengths.span();
    ChunkSource source{
        [&](std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds) {
            got = 0;
            now += 100'000;
            std::size_t want = kChunkSize;
            if (!lens.empty()) {
                const std::uint8_t v = lens[turn++ % lens.size()];
                if (v == 255)
                    return kResultIoError;
                want = v < 128 ? v : std::size_t(v - 127) * 8;
            }
            const std::size_t n = std::min({want, kChunkSize, bytes.size() - pos});
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, buffer.begin());
            pos += n;
            got = static_cast<int>(n);
            return 0;
        },
        [&] { return std::chrono::microseconds{now}; },
        [&](std::chrono::milliseconds d) { now += d.count() * 1000; },
    };

    const int answerKind = kKinds[(mode >> 2) & 3];
    const bool dataExpected = (mode & 0x10) != 0;
    const std::int64_t limit = (mode & 0x20) ? 3'000'000 : 50'000;
    const int result = ReadResponse(rec, source, answerKind, std::chrono::microseconds{limit}, dataExpected);

    zfuzz::Check(result == rec.m_nResult, "returned result differs from m_nResult");
    zfuzz::Check(rec.m_nRcvLen >= 0 && static_cast<std::size_t>(rec.m_nRcvLen) <= kAnswerDataSize,
                 "m_nRcvLen outside the data buffer");
    zfuzz::Check(rec.AnswerData().size() == static_cast<std::size_t>(rec.m_nRcvLen), "AnswerData size");
    zfuzz::Check(pos <= bytes.size(), "read past the input");
    // A status word only comes with a framed answer.
    zfuzz::Check(rec.m_nStatus == 0 || rec.m_abHeader[0] == 0x1B, "status without a header");
    // Callers put a zero behind text answers.
    if (static_cast<std::size_t>(rec.m_nRcvLen) < kAnswerDataSize)
        rec.m_abData[static_cast<std::size_t>(rec.m_nRcvLen)] = 0;
    return 0;
}
