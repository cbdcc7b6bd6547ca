/*
 * Checks the log-file class and the file helpers it relies on, each test in a fresh temporary
 * folder. The fixture's log reads its clock through a lambda that returns the member now, so every
 * stamp, month folder and day file name is fixed by the test. The tests cover mapping a key to a
 * level, Setup creating folders and writing its first lines, removing the month two before the
 * current one, rotating the day file at a size limit, cutting long text and dropping empty text.
 * The last test covers the folder, append, open and delete helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "control/LogFile.h"
#include "platform/Files.h"
#include "platform/Folders.h"

using zelvo::platform::AppendToFile;
using zelvo::platform::CreateDisposition;
using zelvo::platform::MyCreateFile;

namespace fs = std::filesystem;
using zelvo::platform::LocalTime;

namespace {

// Expected paths are written with '/'; the log joins with the system's
// separator.
std::string S(std::string text)
{
    // Example: "/MX4100/DMP" keeps its slashes where the separator is '/', and gets the other
    // separator on systems that use one.
    std::replace(text.begin(), text.end(), '/', zelvo::platform::kPathSeparator);
    return text;
}

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/zelvo-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    CKXLogFile MakeLog()
    {
        // The lambda captures this and reads now on each call, so a test that changes now also
        // changes the time seen by a log it made earlier.
        return CKXLogFile([this] { return now; });
    }

    static std::vector<std::string> Lines(const fs::path& file)
    {
        // Binary mode keeps the '\r' of each line, so the checks below can require every line to
        // end in CRLF.
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.back(), '\r');
            line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Text behind the time stamp and separator.
    static std::vector<std::string> Texts(const fs::path& file)
    {
        std::vector<std::string> texts;
        for (const auto& l : Lines(file))
            texts.push_back(l.substr(l.find(" :    ") + 6));
        return texts;
    }

    fs::path root;
    // The last field shows as the stamp's milliseconds: 42 is written as .042.
    LocalTime now{2026, 12, 13, 9, 5, 7, 42};
};

TEST(LogLevel, FromKey)
{
    // Keys 0 to 4 map to themselves; any other key, such as 5, 7 or -1, maps to level 1.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {7, 1}, {-1, 1}};
    for (const auto& [key, level] : cases)
        EXPECT_EQ(CKXLogFile::LevelFromKey(key), level) << key;
}

TEST_F(LogFiles, OffWritesNothing)
{
    auto log = MakeLog();
    // Level 0 returns no dump folder, creates nothing, and DeleteLogFile still reports success.
    EXPECT_EQ(log.Setup(0, root.string()), "");
    log.WriteLog("hello %d", 1);
    EXPECT_TRUE(log.DeleteLogFile());
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(LogFiles, SetupWritesThePathLinesAndTheMonthTrace)
{
    auto log = MakeLog();
    // Key 7 is out of range, so the level becomes 1. The returned dump folder is created under the
    // root.
    const std::string dump = log.Setup(7, root.string());
    EXPECT_EQ(log.m_nLogLevel, 1);
    EXPECT_EQ(dump, root.string() + S("/MX4100/DMP"));
    EXPECT_TRUE(fs::is_directory(dump));
    // The day file sits at LOG/<year><month>/<name>_<day>.log, with a two-digit day.
    const fs::path day = root / "MX4100/LOG/202612/MX4100_13.log";
    const auto lines = Lines(day);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[2026-12-13]-[09:05:07.042] :    m_pLogPath = [" + root.string() + S("/MX4100/LOG]"));
    EXPECT_EQ(Texts(day)[1], "m_pLogFile = [MX4100]");
    // Setup looks back 2 months: from month 12 it checks folder 10 of the same year, which is not
    // there.
    EXPECT_EQ(Texts(day)[2], "DeleteLogFile - nMonth = 2");
    EXPECT_EQ(Texts(day)[3], "DeleteLogFile - " + root.string() + S("/MX4100/LOG/202610 NOT FOUND"));
    EXPECT_EQ(fs::status(day).permissions() & fs::perms::owner_write, fs::perms::owner_write);

    // A second start appends.
    auto again = MakeLog();
    again.Setup(1, root.string());
    // The second Setup writes its 4 lines after the first 4.
    EXPECT_EQ(Lines(day).size(), 8u);
}

TEST_F(LogFiles, AgedOutMonth)
{
    struct Case {
        LocalTime date;
        const char* folder;
    };
    // Going back two months crosses the year: month 1 gives month 11 of the year before, month 2
    // gives month 12, and month 3 gives month 1.
    const Case cases[] = {
        {{2027, 1, 15, 0, 0, 0, 0}, "202611"},
        {{2027, 2, 28, 0, 0, 0, 0}, "202612"},
        {{2027, 3, 1, 0, 0, 0, 0}, "202701"},
        {{2026, 12, 13, 0, 0, 0, 0}, "202610"},
    };
    for (const auto& c : cases) {
        now = c.date;
        auto log = MakeLog();
        log.m_nLogLevel = 1;
        // DeleteLogFile joins the month folder onto m_pLogPath, which the expected message below
        // shows.
        log.m_pLogPath = (root / c.folder).string();
        log.m_pLogFile = "MX4100";
        EXPECT_FALSE(log.DeleteLogFile());
        EXPECT_EQ(Texts(log.DayFile(now)).back(), "DeleteLogFile - " + log.m_pLogPath + S("/") + c.folder + " NOT FOUND");
    }
}

TEST_F(LogFiles, FirstOfMarchDeletesJanuaryOnly)
{
    now = {2027, 3, 1, 8, 0, 0, 0};
    const fs::path logDir = root / "MX4100" / "LOG";
    fs::create_directories(logDir / "202701");
    fs::create_directories(logDir / "202612");
    for (const char* name : {"MX4100_05.log", "MX4100_06.log"})
        std::ofstream(logDir / "202701" / name) << "x";
    std::ofstream(logDir / "202612" / "MX4100_31.log") << "x";

    auto log = MakeLog();
    log.Setup(1, root.string());
    EXPECT_FALSE(fs::exists(logDir / "202701"));
    EXPECT_TRUE(fs::exists(logDir / "202612/MX4100_31.log"));

    // 3 setup lines, the search pattern, then one FOUND line for each directory entry, including .
    // and .. .
    auto texts = Texts(logDir / "202703/MX4100_01.log");
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[3], "DeleteLogFile - Path = " + (logDir / "202701").string() + S("/*"));
    // Directory entries come back in no fixed order, so they are sorted before the compare.
    std::vector<std::string> found(texts.begin() + 4, texts.end());
    std::sort(found.begin(), found.end());
    const std::string prefix = "DeleteLogFile - [FOUND] " + (logDir / "202701").string() + S("/");
    EXPECT_EQ(found, (std::vector<std::string>{prefix + ".", prefix + "..", prefix + "MX4100_05.log",
                                               prefix + "MX4100_06.log"}));
}

TEST_F(LogFiles, DayFileRotatesAtTwoMebibytes)
{
    auto log = MakeLog();
    log.m_nLogLevel = 1;
    log.m_pLogPath = root.string();
    log.m_pLogFile = "MX4100";
    const fs::path month = root / "202612";
    const fs::path day = month / "MX4100_13.log";
    fs::create_directories(month);

    // One byte under the limit: the next write still goes to the same file and pushes it over.
    std::ofstream(day, std::ios::binary) << std::string(kLogRotateSize - 1, 'a');
    log.WriteLog("below");
    EXPECT_FALSE(fs::exists(month / "MX4100_13.000")) << "2 MiB - 1 stays";
    EXPECT_GE(fs::file_size(day), kLogRotateSize);

    // At exactly the limit, the day file is renamed to .000 with its bytes intact, and the new
    // line starts a fresh file.
    fs::resize_file(day, kLogRotateSize);
    log.WriteLog("first");
    EXPECT_EQ(fs::file_size(month / "MX4100_13.000"), kLogRotateSize);
    EXPECT_EQ(Texts(day), std::vector<std::string>{"first"});

    fs::resize_file(day, kLogRotateSize);
    // The next rotation takes the next free number, .001.
    log.WriteLog("second");
    EXPECT_EQ(fs::file_size(month / "MX4100_13.001"), kLogRotateSize);
    EXPECT_EQ(Texts(day), std::vector<std::string>{"second"});
}

TEST_F(LogFiles, LongTextIsCutAndEmptyTextDropped)
{
    auto log = MakeLog();
    log.m_nLogLevel = 1;
    log.m_pLogPath = root.string();
    log.m_pLogFile = "MX4100";
    // Empty text writes no line and creates no day file.
    log.WriteLog("%s", "");
    EXPECT_FALSE(fs::exists(log.DayFile(now)));
    // 5000 characters come out as 4095.
    log.WriteLog("%s", std::string(5000, 'z').c_str());
    const auto texts = Texts(log.DayFile(now));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::string(4095, 'z'));
}

TEST_F(LogFiles, FileRoutines)
{
    // Folders with parents; a trailing slash is fine; a file in the way is not.
    EXPECT_TRUE(CreateFolderTree((root / "a/b/c/").string()));
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    std::ofstream(root / "file") << "x";
    // A plain file where a folder is needed makes the whole call fail.
    EXPECT_FALSE(CreateFolderTree((root / "file/sub").string()));

    // Appends create the file and make a read-only one writable.
    const std::string path = (root / "a/dump.bin").string();
    const std::uint8_t first[] = {1, 2};
    const std::uint8_t second[] = {3};
    EXPECT_TRUE(AppendToFile(path, first));
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(AppendToFile(path, second));
    EXPECT_EQ(fs::file_size(path), 3u);
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
    // The parent folder is missing, and AppendToFile does not create it.
    EXPECT_FALSE(AppendToFile((root / "missing/dump.bin").string(), first));

    EXPECT_FALSE(MyCreateFile((root / "none").string(), CreateDisposition::OpenExisting));
    EXPECT_TRUE(MyCreateFile(path, CreateDisposition::OpenExisting));

    DeleteFileQuietly(path);
    // The second call finds no file; errno must still be 0 afterwards.
    DeleteFileQuietly(path);
    EXPECT_EQ(errno, 0) << "a missing file counts as deleted";
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
