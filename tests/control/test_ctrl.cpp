/*
 * Tests CKXCtrl against the scripted FakePrinter: each fixture builds a control whose folders
 * point at a temporary directory, with a fixed local clock, attaches the fake transport and clock,
 * and collects the log lines it emits. The open tests compare the command codes written, in order,
 * with the sequence each printer version or failure should produce. The Config tests write an INI
 * file and check the resulting log level, dump flags, dump paths and the folders created.
 * g_bIdentifyPending is process-wide, so every test or case sets it before opening.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "control/CKXCtrl.h"
#include "FakePrinter.h"
#include "../support/TempDir.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

namespace fs = std::filesystem;
using Codes = std::vector<std::string>;

namespace {

// A fixed local date makes date-dependent output predictable: the LOG/202612 folder and the date
// fields in the !ICD frame; fields not set keep their defaults.
zelvo::platform::LocalTime FixedDate()
{
    zelvo::platform::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 5;
    return t;
}

class Ctrl : public ::testing::Test {
protected:
    // The flag is global and a successful open clears it, so each test starts pending.
    void SetUp() override { g_bIdentifyPending = true; }

    // Attach must come after construction and before any open so that every transport call and
    // clock read goes to the fake.
    std::unique_ptr<CKXCtrl> Make(FakePrinter& printer)
    {
        CKXCtrl::Options o;
        o.configFolder = dir.path().string();
        o.messageFolder = dir.path().string();
        o.langId = CKXMessage::kLangEnglish;
        o.localClock = FixedDate;
        auto ctrl = std::make_unique<CKXCtrl>(o);
        printer.Attach(*ctrl);
        ctrl->SetLogSink([this](std::string_view l) { lines.emplace_back(l); });
        return ctrl;
    }

    TempDir dir;
    std::vector<std::string> lines;
};

TEST_F(Ctrl, OpenSequenceDependsOnVersion)
{
    struct Case {
        Bytes version;
        int number;
        Codes codes;
    };
    const Codes identify = {"!GPS", "!CSS", "!GVT"};
    auto with = [&](Codes tail) {
        Codes c = identify;
        c.insert(c.end(), tail.begin(), tail.end());
        return c;
    };
    // The number of each case is the last two version bytes read as decimal digits, for example
    // 0x03 0x98 gives 398; the codes after identification follow from it.
    const Case cases[] = {
        {{0x00, 0x01, 0x02, 0x25}, 225, with({"$STT"})},
        {{0x00, 0x01, 0x02, 0x26}, 226, with({"!LRM", "$STT", "!LRM"})},
        {{0x00, 0x01, 0x03, 0x98}, 398, with({"!LRM", "$STT", "!LRM", "!ICD"})},
        {{0x00, 0x01, 0x03, 0x99}, 399, with({"!LRM", "$STT", "!LRM"})},
        {{0x00, 0x01, 0x04, 0x20}, 420, with({"!LRM", "$STT", "!LRM", "!ICD"})},
        {{0x00, 0x01, 0x05, 0x00}, 500, with({"!LRM", "$STT", "!LRM"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Reset per case because the previous case's open cleared it.
        g_bIdentifyPending = true;
        FakePrinter printer(c.version);
        auto ctrl = Make(printer);
        EXPECT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
        EXPECT_EQ(ctrl->m_nResult, 0);
        EXPECT_EQ(printer.Codes(), c.codes);
        EXPECT_EQ(ctrl->m_nFwVersion, c.number);
        EXPECT_FALSE(g_bIdentifyPending);
        EXPECT_EQ(ctrl->SerialText(), "12345678");
        // Only the cases whose sequence includes !ICD send that frame; the expected bytes carry
        // FixedDate's fields.
        if (auto icd = printer.Last("!ICD")) {
            EXPECT_EQ(*icd, (Bytes{0x1B, '!', 'I', 'C', 'D', 0, 0, 0, 5, 0x00, 0x07, 0xEA, 12, 14, 0x0D}));
        }
        // The table goes out whole, in the column of the version.
        auto stt = printer.Last("$STT");
        ASSERT_TRUE(stt.has_value());
        // The table starts after the nine header bytes, so the whole frame is 288 bytes and the
        // comparison begins at offset 9.
        ASSERT_EQ(stt->size(), 288u);
        std::array<std::uint8_t, zelvo::kSttTableSize> table{};
        zelvo::BuildSttPayload(c.number, table);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), stt->begin() + 9));
    }
}

TEST_F(Ctrl, RibbonKindPicksProfiles)
{
    FakePrinter printer({0x00, 0x01, 0x03, 0x00});
    // The ribbon kind answered by !LRM decides which printer profile name the path ends with; kind
    // 2 is expected to select profile 5.
    printer.answers["!LRM"] = Answer("!LRM", 0, {2});
    auto ctrl = Make(printer);
    ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
    EXPECT_EQ(ctrl->m_nRibbonKind, 2);
    std::string printerProfile = ctrl->m_szPrinterProfile.data();
    std::string monitorProfile = ctrl->m_szMonitorProfile.data();
    EXPECT_TRUE(printerProfile.ends_with(zelvo::PrinterProfileName(5))) << printerProfile;
    EXPECT_TRUE(monitorProfile.ends_with(zelvo::kMonitorProfileName)) << monitorProfile;
}

TEST_F(Ctrl, IdentifyFailures)
{
    // Answers hold for every query. While identification stays pending,
    // the open sequence identifies once more after the reconnect did.
    struct Case {
        const char* name;
        // An empty optional keeps the FakePrinter default answer for that code.
        std::optional<Bytes> gps, css, rce;
        Codes codes;
        bool pending;
    };
    // Answers replace the defaults, so every repeated query in a sequence gets the same reply;
    // that is why the failing identification repeats after the reconnect.
    const Case cases[] = {
        // A serial answer without data: pending, though the rest ran.
        {"no serial data",
         Answer("!GPS", 0),
         {},
         {},
         {"!GPS", "!CSS", "!GVT", "!LRM", "!GPS", "!CSS", "!GVT", "!LRM", "$STT", "!LRM"},
         true},
        // A failed serial query skips status, error clearing and version;
        // the table then needs the version asked first.
        {"serial fails", Nak("9"), {}, {}, {"!GPS", "!GPS", "!GVT", "$STT", "!LRM"}, true},
        {"clear fails",
         {},
         Answer("!CSS", 0x800C),
         Nak("12"),
         {"!GPS", "!CSS", "!RCE", "!GPS", "!CSS", "!RCE", "!GVT", "$STT", "!LRM"},
         true},
        // "Invalid Command" from the error clear counts as cleared.
        {"clear answers 20",
         {},
         Answer("!CSS", 0x800C),
         Nak("20"),
         {"!GPS", "!CSS", "!RCE", "!GVT", "!LRM", "$STT", "!LRM"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_bIdentifyPending = true;
        FakePrinter printer;
        if (c.gps)
            printer.answers["!GPS"] = *c.gps;
        if (c.css)
            printer.answers["!CSS"] = *c.css;
        if (c.rce)
            printer.answers["!RCE"] = *c.rce;
        auto ctrl = Make(printer);
        EXPECT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
        EXPECT_EQ(printer.Codes(), c.codes);
        EXPECT_EQ(g_bIdentifyPending.load(), c.pending);
        // Every case identifies with the default version bytes 0x03 0x00, read as 300.
        EXPECT_EQ(ctrl->m_nFwVersion, 300);
    }
}

TEST_F(Ctrl, PendingIdentifyMakesOneAttempt)
{
    // While the serial query answers without data, a lost answer is not
    // chased with a status query; once identified, it is.
    for (bool identified : {false, true}) {
        SCOPED_TRACE(identified);
        g_bIdentifyPending = true;
        FakePrinter printer;
        if (!identified)
            printer.answers["!GPS"] = Answer("!GPS", 0);
        // An empty answer is silence: the read then times out with 1004 on the fake clock.
        printer.answers["!DFE"] = {};
        auto ctrl = Make(printer);
        ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
        EXPECT_EQ(g_bIdentifyPending.load(), !identified);
        // Cleared so that only the frames written by the erase are compared.
        printer.writes.clear();
        int r = ctrl->DownloadFWErase();
        if (identified) {
            EXPECT_EQ(r, 0);  // the printer's status stands in for the lost answer
            EXPECT_EQ(printer.Codes(), (Codes{"!DFE", "!CSS"}));
        } else {
            EXPECT_EQ(r, 1004);
            EXPECT_EQ(printer.Codes(), (Codes{"!DFE"}));
        }
    }
}

TEST_F(Ctrl, GetVersionOutputs)
{
    FakePrinter printer;
    auto ctrl = Make(printer);
    ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);

    // A once answer is used before the defaults and only for this call.
    printer.once["!GVT"] = {Answer("!GVT", 0, {0x00, 0x01, 0x02, 0x34, 0x01, 0x00, 0x00, 0x07})};
    std::string text = "old";
    // Sentinel values show that both outputs are overwritten.
    int first = -5, second = -5;
    EXPECT_EQ(ctrl->GetVersion(&text, &first, &second), 0);
    EXPECT_EQ(text, "00010234");
    EXPECT_EQ(ctrl->m_nFwVersion, 234);
    // The next two byte pairs are read as 16-bit big-endian numbers: 0x01 0x00 gives 256 and 0x00
    // 0x07 gives 7.
    EXPECT_EQ(first, 256);
    EXPECT_EQ(second, 7);

    // An answer without data empties the outputs and keeps the version.
    printer.once["!GVT"] = {Answer("!GVT", 0)};
    EXPECT_EQ(ctrl->GetVersion(&text, &first, &second), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ctrl->m_nFwVersion, 234);

    printer.once["!GVT"] = {Nak("9")};
    // A null text output is allowed; the NAK's digits "9" become result 9.
    EXPECT_EQ(ctrl->GetVersion(nullptr), 9);
}

TEST_F(Ctrl, CloseAndDestroy)
{
    FakePrinter printer;
    auto ctrl = Make(printer);
    ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
    EXPECT_TRUE(ctrl->IsOpen());
    EXPECT_EQ(ctrl->CloseDevice(), 0);
    EXPECT_FALSE(ctrl->IsOpen());
    // Closing resets the port kind but keeps the firmware version.
    EXPECT_EQ(ctrl->m_nPortKind, 0);
    EXPECT_EQ(ctrl->m_nFwVersion, 300);  // kept until the next open
    EXPECT_EQ(printer.closes, 1);

    ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
    // Destroying the control while it is open closes the device, the second close counted.
    ctrl.reset();
    EXPECT_EQ(printer.closes, 2);
}

TEST_F(Ctrl, NoPrinterReportsDeviceNotFound)
{
    FakePrinter printer;
    printer.present = false;
    auto ctrl = Make(printer);
    int count = -1;
    int r = ctrl->ListDevices(&count, {}, 0x100000);
    EXPECT_EQ(count, 0);
    // ReportResult returns the reported code and logs the three lines below, including the iError
    // line for the transport's 1002.
    EXPECT_EQ(ctrl->ReportResult("ListDevices", r), 37938);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[iError] 1002 - 0: [Device] Device not found",
                                        "[E] ListDevices - 9432h: [Device] Device not found", "[E] 37938 9432h"}));
    EXPECT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 1002);
    // The open fails before any frame is written.
    EXPECT_TRUE(printer.writes.empty());
}

TEST_F(Ctrl, IErrorUsesLastResult)
{
    FakePrinter printer;
    // Only the first serial query reports status 0x8015; the open still succeeds.
    printer.once["!GPS"] = {Answer("!GPS", 0x8015)};
    auto ctrl = Make(printer);
    ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
    printer.once["!DFE"] = {Answer("!DFE", 0x80BC)};
    // The erase answer's status 0x80BC comes back as result 188 (0xBC).
    EXPECT_EQ(ctrl->DownloadFWErase(), 188);
    std::array<char, CKXMessage::kTextSize> text{};
    // iError reads the text for the last result, 188, and logs it with that number.
    ctrl->iError(text);
    EXPECT_STREQ(text.data(), "Card Not Exist");
    EXPECT_EQ(lines.back(), "[iError] 188 - 0: Card Not Exist");
}

// Configuration ---------------------------------------------------------

class Config : public ::testing::Test {
protected:
    // An empty ini writes no file, so the case without INI checks the defaults; no language or
    // message folder is set here.
    std::unique_ptr<CKXCtrl> Make(const std::string& ini)
    {
        if (!ini.empty())
            dir.Write("MX4100.INI", ini);
        CKXCtrl::Options o;
        o.configFolder = dir.path().string();
        o.localClock = FixedDate;
        return std::make_unique<CKXCtrl>(o);
    }
    TempDir dir;
};

TEST_F(Config, LogKeyAndDumps)
{
    struct Case {
        const char* ini;
        int level;
        bool rx, tx;
    };
    // From these cases: the section name matches regardless of case, levels 7 and -4 end up as 1,
    // a dump key of 2 counts as on, and keys in another section are ignored.
    const Case cases[] = {
        {"", 0, false, false},
        {"[MX4100]\nLOG=0\nLOG_COMM_TX=1\n", 0, false, true},
        {"[mx4100]\nlog=7\n", 1, false, false},
        {"[MX4100]\nLOG=3\nLOG_COMM_RX=2\nLOG_COMM_TX=0\n", 3, true, false},
        {"[MX4100]\nLOG=-4\n", 1, false, false},
        {"[OTHER]\nLOG=2\n", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // All cases share one directory, so the previous case's folders and INI are removed first.
        fs::remove_all(dir.path() / "MX4100");
        fs::remove(dir.path() / "MX4100.INI");
        auto ctrl = Make(c.ini);
        EXPECT_EQ(ctrl->IniPath(), (dir.path() / "MX4100.INI").string());
        EXPECT_EQ(ctrl->LogFile().m_nLogLevel, c.level);
        EXPECT_EQ(ctrl->m_bDumpRx, c.rx);
        EXPECT_EQ(ctrl->m_bDumpTx, c.tx);
        const fs::path dmp = dir.path() / "MX4100" / "DMP";
        // With logging off no folders are made and the dump paths are bare file names.
        if (c.level == 0) {
            EXPECT_FALSE(fs::exists(dir.path() / "MX4100"));
            EXPECT_EQ(ctrl->m_strDumpRxPath, "MX4100RX.DMP");
            EXPECT_EQ(ctrl->m_strDumpTxPath, "MX4100TX.DMP");
        } else {
            EXPECT_TRUE(fs::is_directory(dmp));
            // The log folder is named from FixedDate's year and month.
            EXPECT_TRUE(fs::is_directory(dir.path() / "MX4100" / "LOG" / "202612"));
            EXPECT_EQ(ctrl->m_strDumpRxPath, (dmp / "MX4100RX.DMP").string());
            EXPECT_EQ(ctrl->m_strDumpTxPath, (dmp / "MX4100TX.DMP").string());
        }
    }
}

TEST_F(Config, TransmitDumpWithoutLogGoesToCurrentDirectory)
{
    g_bIdentifyPending = false;
    const fs::path oldCwd = fs::current_path();
    TempDir cwd;
    // The working directory is changed so the bare dump path lands in a temporary directory.
    fs::current_path(cwd.path());
    {
        auto ctrl = Make("[MX4100]\nLOG=0\nLOG_COMM_TX=1\n");
        FakePrinter printer;
        printer.Attach(*ctrl);
        ASSERT_EQ(ctrl->OpenDeviceEx("12345678", CKXCtrl::kOpenFlags), 0);
        ctrl->DownloadFWErase();
    }
    fs::current_path(oldCwd);
    std::ifstream dump(cwd.path() / "MX4100TX.DMP", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    // The dump must end with the erase frame as written: the escape byte, "!DFE", four zero bytes
    // and a carriage return.
    EXPECT_TRUE(bytes.ends_with(std::string("\x1B!DFE\0\0\0\0\r", 10)));
    EXPECT_FALSE(fs::exists(dir.path() / "MX4100"));
}

}  // namespace
