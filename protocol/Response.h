// The printer's answer: the record kept for callers, the byte-driven reader
// and the mapping of the status word to result codes. Pure: bytes, time and
// sleep come in through ChunkSource, so the reader runs from memory too.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "protocol/ResultCodes.h"

namespace zelvo::protocol {

inline constexpr std::size_t kChunkSize = 1024;
inline constexpr std::size_t kAnswerDataSize = 6096;
inline constexpr std::size_t kAnswerHeaderSize = 11;

struct ResponseRecord {
    std::array<char, 5> m_szLastCode{};  // code of the last frame written
    std::array<std::uint8_t, kAnswerHeaderSize> m_abHeader{};  // latest framed answer's header
    std::uint16_t m_nStatus = 0;
    std::uint32_t m_nDataLength = 0;
    std::array<std::uint8_t, kAnswerDataSize> m_abData{};
    // Bytes stored in m_abData; never above its size. ACK-block and NAK
    // texts stop one byte short so a terminating zero always fits.
    std::int32_t m_nRcvLen = 0;
    std::int32_t m_nResult = 0;

    // The first m_nRcvLen bytes of m_abData.
    [[nodiscard]] std::span<const std::uint8_t> AnswerData() const noexcept;
    // Records code bytes 1..4 of a frame about to be written.
    void NoteLastCode(std::span<const std::uint8_t> frame) noexcept;
};

struct ChunkSource {
    // Up to kChunkSize bytes within wait; non-zero result on failure.
    std::function<int(std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds wait)> readChunk;
    std::function<std::chrono::microseconds()> now;  // monotonic
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Reads one answer. answerKind is 0 for ordinary exchanges; above 6 a bare
// ACK completes the answer. Stores the result in rec.m_nResult.
int ReadResponse(ResponseRecord& rec, const ChunkSource& source, int answerKind, std::chrono::microseconds timeLimit,
                 bool dataExpected);

// Result for a non-zero status word.
[[nodiscard]] int MapResponseStatus(std::uint16_t status) noexcept;

}  // namespace zelvo::protocol
