// The real filter against the virtual printer's faults: each run ends with
// the exit status the job's rules give, keeps its log lines, and sends the
// card only when the job got that far.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ReadFile.h"
#include "fuzz/CardPpd.h"

namespace {

namespace fs = std::filesystem;

struct FaultCase {
    const char* name;
    std::vector<const char*> faults;  // --fault rules of the virtual printer
    int status;
    int cards;
    std::vector<const char*> logged;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kCases[] = {
    {"version_nak", {"!GVT:nak"}, 1, 0, {"ERROR: GetPrinterVersion :: Fail !!, nRet = [9]"}},
    {"version_busy", {"!GVT:busy"}, 1, 0, {"ERROR: GetPrinterVersion :: Fail !!, nRet = [251]"}},
    // A printer error at the ribbon check stops the queue (status 0, the job kept).
    {"ribbon_sensor_error",
     {"!CRS:error=0x21"},
     0,
     0,
     {"ERROR: CheckRibbonSensor :: Fail !!, nRet = [33]", "ERROR: Card Eject Error\n", "STATE: paused\n"}},
    {"fillers_before_every_answer", {"*:fill=3"}, 0, 1, {"DEBUG: pJob[0] = 0"}},
    // Answers in pieces are read until their frame is whole.
    {"print_data_answer_split", {"$PTS:split=3,100"}, 0, 1, {"[E] OneCmdPrintingEx : 0"}},
    {"every_answer_in_two_pieces", {"*:split=2,100"}, 0, 1, {"FW Version : 0300 (300)", "DEBUG: pJob[0] = 0"}},
    // Printer states that stop printing stop the queue with the job kept.
    {"card_jam", {"$PTS:jam"}, 0, 0, {"STATE: +media-jam-error\nERROR: Card jammed\nDEBUG: Printer code 12"}},
    {"print_data_error", {"$PTS:error=36"}, 0, 1, {"ERROR: Ribbon Finished\n", "STATE: paused\n"}},
    {"print_data_unanswered", {"$PTS:none"}, 0, 1, {"[E] OneCmdPrintingEx : 0"}},
    {"late_answer_first", {"$PJS:late@2"}, 0, 1, {"DEBUG: pJob[0] = 0"}},
    // A failed status query after the card takes the recovery path; the
    // printer's error is left for someone to fix.
    {"status_error_after_the_card",
     {"$PJS:error=5@2"},
     0,
     1,
     {"DEBUG: PJS[nRet=5]", "[E] CancelPrintJob : 0", "STATE: paused\n"}},
    // A jam after the card, and the printer refuses the cancel: the jam
    // still stops the queue.
    {"cancel_fails_in_recovery",
     {"$PJS:error=12@2", "$CPJ:nak"},
     0,
     1,
     {"ERROR: CancelPrintJob :: Fail !!, nRet = [9]", "STATE: paused\n"}},
    // A silent printer at the first status query is waited for.
    {"silent_printer_at_start", {"$PJS:none@1"}, 0, 1, {"INFO: Waiting for the printer to be switched on (0 s)"}},
};

class PrinterFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    fs::path dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/hardening-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ppd = (fs::path(tmpl).parent_path() / (dir.filename().string() + ".ppd")).string();
        std::ofstream(ppd) << zfuzz::kCardPpd;
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        fs::remove(ppd);
    }
    std::string ppd;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST_P(PrinterFaults, EndWithTheirStatusAndKeepTheirLog)
{
    const FaultCase& c = GetParam();
    std::string command = "PPD=" + Quote(ppd) + " " + Quote(ZELVO_VPRINTER) + " run --input " + Quote(ZELVO_RASTER) +
                          " --out " + Quote(dir.string()) + " --timeout 60";
    for (const char* fault : c.faults)
        command += " --fault " + Quote(fault);
    command += " -- " + Quote(ZELVO_FILTER) + " 1 user title 1 '' >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << command;

    int cards = 0;
    for (const auto& e : fs::directory_iterator(dir))
        cards += e.path().filename().string().starts_with("card-");
    EXPECT_EQ(cards, c.cards);

    const std::string log = zelvo::test::ReadFileText(dir / "filter-stderr.log");
    for (const char* line : c.logged)
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// CUPS cancels a job with SIGTERM. The filter holds it back until the
// card's exchange is over, then has the printer drop the job's cards and
// ends; what it wrote so far stays (the log, the raster dump, private to
// the user).
TEST_F(PrinterFaults, CancelledInTheMiddleOfACard)
{
    const fs::path pidFile = dir / "filter.pid";
    const fs::path dumps = dir / "dumps";
    fs::create_directory(dumps);
    // The shell records its pid and becomes the filter.
    const std::string command = "PPD=" + Quote(ppd) + " ZELVO_DUMP_DIR=" + Quote(dumps.string() + "/") + " " +
                                Quote(ZELVO_VPRINTER) + " run --fault '$PTS:delay=5000' --input " +
                                Quote(ZELVO_RASTER) + " --out " + Quote(dir.string()) +
                                " --timeout 60 -- sh -c 'echo $$ > " + pidFile.string() + "; exec \"$0\" \"$@\"' " +
                                Quote(ZELVO_FILTER) + " 1 user title 1 CardBlackCheck=Check >/dev/null 2>&1";
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the printer holds the card and the filter waits for its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dir / "card-001") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(dir / "card-001"));
    pid_t filter = 0;
    std::ifstream(pidFile) >> filter;
    ASSERT_GT(filter, 0);
    ASSERT_EQ(::kill(filter, SIGTERM), 0);

    int raw = 0;
    ASSERT_EQ(::waitpid(runner, &raw, 0), runner);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1) << "the filter ends on its own, the job not done";

    const std::string log = zelvo::test::ReadFileText(dir / "filter-stderr.log");
    EXPECT_NE(log.find("DEBUG: nCheck ImageLog Set"), std::string::npos);
    EXPECT_NE(log.find("[S] CancelPrintJob"), std::string::npos) << "the printer is told to drop the job's cards";
    struct stat st { };
    ASSERT_EQ(::stat((dumps / "test_pwg.raster").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Filter, PrinterFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
