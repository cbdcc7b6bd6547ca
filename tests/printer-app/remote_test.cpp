// What stands between a request and the server: the bounds on an IPP
// message before libcups parses it, the printer home page's path, and the
// diagnostic dumps (a printer setting, aged out).
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "printer-app/Dumps.h"
#include "printer-app/IppScan.h"
#include "printer-app/PrinterHome.h"

namespace {

using zelvo::app::IppLimits;
using zelvo::app::IppScan;
using Bytes = std::vector<std::uint8_t>;

// Encodes one attribute as IPP puts it on the wire: the tag byte, a two-byte big-endian name
// length, the name, a two-byte value length and the value. "printer-uri" (11 bytes) gives the
// length bytes 0x00 0x0b. An empty name makes the attribute an extra value of the one before it.
Bytes Attr(std::uint8_t tag, std::string_view name, std::string_view value)
{
    Bytes b{tag, static_cast<std::uint8_t>(name.size() >> 8), static_cast<std::uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

void Add(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Get-Printer-Attributes with its operation attributes, then `body`, then
// end-of-attributes.
Bytes Message(const Bytes& body)
{
    // Version 2.0, operation code 0x000b, request id 1, then tag 0x01, which opens the
    // operation-attributes group.
    Bytes m{2, 0, 0x00, 0x0b, 0, 0, 0, 1, 0x01};
    Add(m, Attr(0x47, "attributes-charset", "utf-8"));
    Add(m, Attr(0x48, "attributes-natural-language", "en"));
    Add(m, Attr(0x45, "printer-uri", "ipp://localhost/ipp/print/card"));
    Add(m, body);
    // 0x03 ends the attributes, and the scan is expected to stop right after it.
    m.push_back(0x03);
    return m;
}

// A job group (0x04) with media-col nested `levels` deep. Each inner level is a member name (0x4a)
// of media-size, followed by a begin-collection value (0x34). One end-collection (0x37) closes
// each level, so 3 levels give three 0x34 and three 0x37.
Bytes Nested(int levels)
{
    Bytes b{0x04};
    Add(b, Attr(0x34, "media-col", ""));
    for (int i = 1; i < levels; ++i) {
        Add(b, Attr(0x4a, "", "media-size"));
        Add(b, Attr(0x34, "", ""));
    }
    for (int i = 0; i < levels; ++i)
        Add(b, Attr(0x37, "", ""));
    return b;
}

// The reader handed to the scan. It refuses a read that would run past the data rather than return
// fewer bytes, and it moves `at` only on success. So `at` never exceeds the size, the subtraction
// cannot wrap, and `at` counts the bytes taken.
struct Source {
    const Bytes& data;
    std::size_t at = 0;
    bool operator()(std::uint8_t* to, std::size_t size)
    {
        if (size > data.size() - at)
            return false;
        std::memcpy(to, data.data() + at, size);
        at += size;
        return true;
    }
};

IppScan Scan(const Bytes& input, const IppLimits& limits, std::size_t* read = nullptr, Bytes* out = nullptr)
{
    Source source{input};
    Bytes message;
    // std::ref hands over this very source, not a copy, so source.at shows afterwards what the
    // scan consumed.
    const IppScan r = zelvo::app::ScanIppMessage(std::ref(source), limits, message);
    if (read)
        *read = source.at;
    if (out)
        *out = message;
    return r;
}

TEST(IppScan, LimitsAndMalformedMessages)
{
    // Three levels pass and four fail, so 3 is the nesting bound; the 5000-byte job-name is what
    // crosses the 4096.
    constexpr IppLimits limits{4096, 40, 3};
    Bytes many{0x04};
    for (int i = 0; i < 40; ++i)
        Add(many, Attr(0x21, std::string("x").append(std::to_string(i)), std::string(4, '\0')));  // not "x" + ...: GCC 12's -Wrestrict false alarm at -O2
    Bytes big{0x04};
    Add(big, Attr(0x41, "job-name", std::string(5000, 'a')));
    Bytes groupInCollection{0x04};
    Add(groupInCollection, Attr(0x34, "media-col", ""));
    // A group tag (0x02) arrives while media-col is still open.
    groupInCollection.push_back(0x02);
    Bytes strayEnd{0x04};
    Add(strayEnd, Attr(0x37, "", ""));
    Bytes openCollection{0x04};
    Add(openCollection, Attr(0x34, "media-col", ""));
    // 0x7f introduces a four-byte extended tag, and here the first of those bytes is 0x80.
    const Bytes highExtension{0x04, 0x7f, 0x80, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes message;
        IppScan result;
    } cases[] = {
        {"three levels", Message(Nested(3)), IppScan::Complete},
        {"four levels", Message(Nested(4)), IppScan::TooDeep},
        {"8,000 levels", Message(Nested(8000)), IppScan::TooDeep},
        {"37 more values", Message(many), IppScan::TooMany},
        {"a value past the size", Message(big), IppScan::TooLarge},
        {"group inside a collection", Message(groupInCollection), IppScan::Malformed},
        {"collection end outside one", Message(strayEnd), IppScan::Malformed},
        {"collection never ended", Message(openCollection), IppScan::Malformed},
        {"extension tag with the high bit", Message(highExtension), IppScan::Malformed},
        {"no header", Bytes{2, 0, 0}, IppScan::Cut},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.message, limits), c.result) << c.what;
}

TEST(IppScan, TakesExactlyTheMessageAndLibcupsParsesIt)
{
    Bytes input = Message(Nested(2));
    const std::size_t length = input.size();
    // Document data after the message stays for the job.
    Add(input, Bytes{0xff, 0xd8, 0xff, 0xe0});
    std::size_t read = 0;
    Bytes message;
    // The real request limits, which must let two levels through.
    ASSERT_EQ(Scan(input, zelvo::app::kRequestLimits, &read, &message), IppScan::Complete);
    // Reading stops at the end-of-attributes byte, so the four trailing bytes stay unread.
    EXPECT_EQ(read, length);
    EXPECT_EQ(message.size(), length);

    // Cut at every byte: never complete, never read past the end.
    for (std::size_t cut = 0; cut < length; ++cut) {
        // The first `cut` bytes; cut 0 is an empty input, cut length-1 lacks only the end tag.
        const Bytes part(input.begin(), input.begin() + static_cast<long>(cut));
        EXPECT_EQ(Scan(part, zelvo::app::kRequestLimits), IppScan::Cut) << cut;
    }

    // What the scan passes, libcups reads whole.
    struct Memory {
        const Bytes* data;
        std::size_t at;
    } memory{&message, 0};
    ipp_t* ipp = ippNew();
    const ipp_state_t state = ippReadIO(
        &memory,
        [](void* src, ipp_uchar_t* buffer, size_t size) -> ssize_t {
            auto& m = *static_cast<Memory*>(src);
            // At the end n is 0, which ippReadIO takes as end of input.
            const std::size_t n = std::min(size, m.data->size() - m.at);
            std::memcpy(buffer, m.data->data() + m.at, n);
            m.at += n;
            return static_cast<ssize_t>(n);
        },
        1, nullptr, ipp);
    // IPP_STATE_DATA means libcups got through the end-of-attributes tag without an error.
    EXPECT_EQ(state, IPP_STATE_DATA);
    ipp_attribute_t* col = ippFindAttribute(ipp, "media-col", IPP_TAG_BEGIN_COLLECTION);
    ASSERT_NE(col, nullptr);
    // media-size is found inside media-col's first value, so the member-name encoding survived the
    // scan.
    EXPECT_NE(ippFindAttribute(ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION), nullptr);
    ippDelete(ipp);
}

TEST(PrinterHome, PathsOfPrinterHomePages)
{
    // Only the exact path "/card/" counts: without the trailing slash, deeper or empty, it does
    // not, and null is refused.
    EXPECT_TRUE(zelvo::app::IsPrinterHomePath("/card/"));
    for (const char* other : {"/", "//", "/card", "/card/jobs", "/card/supplies", "/a/b/", ""})
        EXPECT_FALSE(zelvo::app::IsPrinterHomePath(other)) << other;
    EXPECT_FALSE(zelvo::app::IsPrinterHomePath(nullptr));
}

TEST(Dumps, OnlyThePrinterSettingCounts)
{
    using Vendor = std::vector<std::pair<std::string, std::string>>;
    // With the printer setting empty, the request's card-black-check is dropped. With "check" it
    // replaces the request's "off" and moves to the end.
    Vendor asked{{"card-brightness", "50"}, {"card-black-check", "check"}};
    zelvo::app::UsePrinterDumpSetting(asked, "");
    EXPECT_EQ(asked, (Vendor{{"card-brightness", "50"}}));
    asked.emplace_back("card-black-check", "off");
    zelvo::app::UsePrinterDumpSetting(asked, "check");
    EXPECT_EQ(asked, (Vendor{{"card-brightness", "50"}, {"card-black-check", "check"}}));
}

TEST(Dumps, OldAndOversizedFoldersGo)
{
    TempDir dir;
    const std::string root = dir.path().string();
    // A fixed clock keeps every age exact whatever the real time.
    const std::time_t now = 1'800'000'000;
    // name, age in hours, bytes
    const std::tuple<const char*, int, std::size_t> folders[] = {
        {"1-1", 30, 10}, {"1-2", 5, 400}, {"1-3", 3, 300}, {"1-4", 1, 200}, {"1-5", 2, 900},
    };
    for (const auto& [name, hours, bytes] : folders) {
        const std::string folder = root + "/" + name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string file = folder + "/testfile";
        std::ofstream(file) << std::string(bytes, 'x');
        // Access and modification time both get now minus the age. The folder is stamped after its
        // file because creating the file changed the folder's time.
        const timespec when[2] = {{now - hours * 3600, 0}, {now - hours * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), when, 0), 0);
    }
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A day old goes; the rest fits.
    EXPECT_EQ(zelvo::app::PruneDumps(root, now, 24 * 3600, 10'000), 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"1-2", "1-3", "1-4", "1-5"}));
    // Over 1,200 bytes: the oldest go first (1-2, then 1-3), never the
    // folder being written (1-5), which counts all the same.
    EXPECT_EQ(zelvo::app::PruneDumps(root, now, 24 * 3600, 1'200, root + "/1-5"), 2);
    EXPECT_EQ(left(), (std::vector<std::string>{"1-4", "1-5"}));
    // 1-4 and 1-5 hold 1100 bytes against 200, and nothing is protected now. 1-5, two hours old,
    // is the older and goes first, which leaves 200 and fits.
    EXPECT_EQ(zelvo::app::PruneDumps(root, now, 24 * 3600, 200), 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"1-4"}));
}

}  // namespace
