// Bad answers and bad files on the download tool's side: each gives its
// result code or its fallback within bounded time, and nothing is stored
// past a buffer.
#include <chrono>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "control/CKXMessage.h"
#include "control/FirmwareFile.h"
#include "control/IniFile.h"
#include "protocol/Response.h"

using namespace zelvo::protocol;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Copies the string's characters byte for byte, so escapes such as "\x06" and a NUL inside a sized
// string stay as given.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in the order listed; the cases use it to put a fixed lead (a NAK, an ACK block
// start, a header) before a long or specific payload.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What one run yields: result is ReadResponse's return value, stored is the record's received
// length, and waitedMicros is the fake clock when it returned.
struct Outcome {
    int result = 0;
    std::int32_t stored = 0;
    std::int64_t waitedMicros = 0;
};

// The bytes in reads of at most 700, then silence; every empty read moves
// the clock by 100 ms.
Outcome Read(const Bytes& wire, bool dataExpected = true)
{
    // Splits the wire into reads of at most 700 bytes; for example, the 8000-byte payloads become
    // eleven reads of 700 and a last one of 300.
    std::deque<Bytes> reads;
    for (std::size_t at = 0; at < wire.size(); at += 700)
        reads.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(at),
                           wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + 700, wire.size())));
    // Fake time in microseconds, shared by the read, clock and sleep callbacks, so nothing in the
    // test really waits.
    std::int64_t now = 0;
    // The read callback ignores the limit it is given: it hands over the next queued read, or,
    // once the queue is empty, reports no bytes and no error and moves the clock on by 100 ms.
    ChunkSource source{
        [&](std::span<std::uint8_t, kChunkSize> buffer, int& got, std::chrono::milliseconds) {
            got = 0;
            if (reads.empty()) {
                now += 100'000;
                return 0;
            }
            std::copy(reads.front().begin(), reads.front().end(), buffer.begin());
            got = static_cast<int>(reads.front().size());
            reads.pop_front();
            return 0;
        },
        [&] { return std::chrono::microseconds{now}; },
        [&](std::chrono::milliseconds d) { now += d.count() * 1000; },
    };
    ResponseRecord rec;
    // The record's last code is set to the same four letters that kHeader carries after its ESC.
    std::memcpy(rec.m_szLastCode.data(), "!GVT", 4);
    Outcome out;
    // The 3 s limit is measured on the fake clock, so silence ends the call after about 30 empty
    // reads.
    out.result = ReadResponse(rec, source, 0, std::chrono::seconds{3}, dataExpected);
    out.stored = rec.m_nRcvLen;
    out.waitedMicros = now;
    return out;
}

TEST(BadAnswers, EndWithTheirResultWithinTheTimeLimit)
{
    struct Case {
        const char* name;
        Bytes wire;
        bool dataExpected;
        int result;
        std::int32_t stored;
    };
    // 8000 bytes is more than the answer buffer holds; the cases that use it expect storage to
    // stop at kAnswerDataSize - 1.
    const Bytes many(8000, 'z');
    const Bytes kHeader{0x1B, '!', 'G', 'V', 'T', 0x10, 0x00, 0x00, 0x00, 0x00, 0x02};
    // For the huge negative NAK, 21 bytes are stored (the sign and twenty digits) and the result
    // is INT_MIN. A sign alone stores 1 byte and yields 0.
    const Case cases[] = {
        {"ACK block that never closes", Text("\x06\x01{ab"), true, 5, 2},
        {"ACK block that never closes, longer than the buffer", Cat({Text("\x06\x01{"), many}), true, 5,
         static_cast<std::int32_t>(kAnswerDataSize - 1)},
        {"ACK block closed without EOT", Text("\x06\x01{ab}"), true, 5, 2},
        {"NAK whose number never ends", Cat({{0x15}, Bytes(8000, '7')}), false, 5,
         static_cast<std::int32_t>(kAnswerDataSize - 1)},
        {"NAK with a huge negative number", Text("\x15-99999999999999999999\x04"), false, INT_MIN, 21},
        {"NAK with a sign only", Text("\x15-\x04"), false, 0, 1},
        {"fillers only", Bytes(5000, 'w'), true, 4, 0},
        {"junk only", Text("this is no answer"), true, 5, 0},
        // Announces 2 data bytes but sends 4 before the CR.
        {"length shorter than the data", Cat({kHeader, Text("abcd\r")}), true, 5, 2},
    };
    for (const auto& c : cases) {
        // Names the failing case in the gtest output, because all cases share one test.
        SCOPED_TRACE(c.name);
        const Outcome out = Read(c.wire, c.dataExpected);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.stored, c.stored);
        // Each read with bytes restarts the limit; silence ends it.
        EXPECT_LE(out.waitedMicros, 3'100'000 + 13 * 1000);
    }
}

// Each test gets its own new directory under /tmp, and TearDown removes it with everything made
// inside it.
class OddFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/hardening-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Names that are no regular file: opening some of them for reading
    // would block or never reach an end.
    std::vector<fs::path> NotFiles(const std::string& name)
    {
        // Four subdirectories let every odd entry carry the same name, the name the code under
        // test looks for.
        std::vector<fs::path> paths;
        for (int i = 0; i < 4; ++i)
            fs::create_directories(dir / std::to_string(i));
        paths.push_back(dir / "0" / name);
        // A FIFO with no writer blocks a reader that opens it.
        EXPECT_EQ(::mkfifo(paths.back().c_str(), 0600), 0);
        paths.push_back(dir / "1" / name);
        // The link leads to /dev/zero, which can be read without ever reaching an end.
        fs::create_symlink("/dev/zero", paths.back());
        paths.push_back(dir / "2" / name);
        // A link that points at itself cannot be resolved, so opening it fails.
        fs::create_symlink(paths.back(), paths.back());  // a loop
        paths.push_back(dir / "3" / name);
        fs::create_directory(paths.back());
        return paths;
    }
};

TEST_F(OddFiles, FirmwareIniAndMessageFilesThatAreNoFiles)
{
    // The "none" directory is never created, so this object gives the built-in messages that the
    // other cases are compared with.
    const CKXMessage builtIn(CKXMessage::kLangEnglish, dir / "none");
    for (const auto& path : NotFiles("qelmsg0409.msg")) {
        SCOPED_TRACE(path.string());
        // The image starts out non-empty so the test can show that a failed read leaves it empty.
        std::vector<std::uint8_t> image{1, 2, 3};
        EXPECT_FALSE(zelvo::ReadFirmwareFile(path.string(), image));
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(zelvo::GetProfileInt(path, "MX4100", "LOG", 7), 7);
        // The parent directory is passed because the message file is looked up by name inside it;
        // here that name is the odd entry.
        const CKXMessage messages(CKXMessage::kLangEnglish, path.parent_path());
        EXPECT_EQ(messages.GetResultMessage(4), builtIn.GetResultMessage(4));
    }
    // An empty firmware file is an image of no bytes, not a failure.
    std::ofstream(dir / "empty.rbn").flush();
    std::vector<std::uint8_t> image{1};
    EXPECT_TRUE(zelvo::ReadFirmwareFile((dir / "empty.rbn").string(), image));
    EXPECT_TRUE(image.empty());
}

TEST_F(OddFiles, MessageFilesWithBadContentFallBackOrStayReadable)
{
    const CKXMessage builtIn(CKXMessage::kLangEnglish, dir / "none");
    struct Case {
        const char* name;
        std::string file;
        std::string text;  // empty: the built-in text
    };
    // The NUL case's length of 16 ends the string right after "cd", so that value line has no
    // closing newline.
    const Case cases[] = {
        {"no STATUS section", "4=elsewhere\n[OTHER]\n4=other\n", ""},
        {"NUL bytes inside the value", std::string("[STATUS]\n4=ab\0cd\n", 16), std::string("ab\0cd", 5)},
        // Not UTF-8, so read as code page 949: bytes it cannot map show as '?'.
        {"bytes of neither encoding", "[STATUS]\n4=\xff\xfe\n", "??"},
        {"line longer than the reader keeps", "[STATUS]\n4=" + std::string(10000, 'x') + "\n", std::string(255, 'x')},
        {"section name never closed", "[STATUS\n4=open\n", "open"},
        {"value only a note", "[STATUS]\n4=||note\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary mode and truncation make the file hold exactly this case's bytes, with no newline
        // translation and nothing left from the case before.
        std::ofstream(dir / "qelmsg0409.msg", std::ios::binary | std::ios::trunc) << c.file;
        // A new object each time reads the file just written.
        const CKXMessage messages(CKXMessage::kLangEnglish, dir);
        EXPECT_EQ(messages.GetResultMessage(4), c.text.empty() ? builtIn.GetResultMessage(4) : c.text);
    }
}

}  // namespace
