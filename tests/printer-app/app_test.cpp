// The printer application's pure parts: card options and defaults, server
// settings, state folders, access rules, the test card, printer conditions,
// USB device URIs, the command line, supplies and PDF pages.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/FakeHost.h"
#include "tests/support/TempDir.h"
#include "printer-app/AppSystem.h"
#include "printer-app/CardDriver.h"
#include "printer-app/CardOptions.h"
#include "printer-app/CommandLine.h"
#include "printer-app/PdfFilter.h"
#include "printer-app/PrinterQuery.h"
#include "printer-app/DeviceSchemes.h"
#include "printer-app/KeptSides.h"
#include "filter/PrintOption.h"
#include "printer-app/StateFolder.h"
#include "printer-app/StateReasons.h"
#include "printer-app/TestPage.h"

namespace {

using zelvo::app::JobOptionsFromVendor;
using Vendor = std::vector<std::pair<std::string, std::string>>;

// Returns the value of the first option with this PPD name, or "(absent)", which equals no
// expected value.
std::string Value(const std::vector<zelvo::app::JobOption>& options, const char* ppd)
{
    for (const auto& [name, value] : options)
        if (name == ppd)
            return value;
    return "(absent)";
}

// Goes from vendor attributes to PPD options and then to the record, the way the app does; notes
// are dropped, and sensed defaults to 0.
PrintOption Record(const Vendor& vendor, std::int32_t sensed = 0)
{
    std::vector<std::string> notes;
    const auto options = JobOptionsFromVendor(vendor, notes);
    zelvo::test::FakeHost host;
    // Returning nullptr for an option the list lacks lets ReadPrintOption use its own default; the
    // c_str pointers live as long as options, which lasts the whole call.
    return zelvo::ReadPrintOption([&](const zelvo::CardOption& o) -> const char* {
        for (const auto& [name, value] : options)
            if (name == o.ppd)
                return value.c_str();
        return nullptr;
    }, sensed, host);
}

// A job that names no card option gets the PPD's defaults, as a CUPS queue
// with the PPD would: the record the filter builds from them.
TEST(CardOptions, NoAttributesGiveThePpdDefaults)
{
    const PrintOption r = Record({});
    // The expected values of the record's first 18 int32 fields, in order.
    const std::int32_t expected[] = {0, 0, 0, 45, 41, 47, 47, 47, 8, 93, 0, 1, 0, 0, 0, 10, 0, 16};
    std::int32_t got[18];
    // Relies on PrintOption starting with at least 18 int32 fields laid out back to back.
    std::memcpy(got, &r, sizeof got);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(got)));
}

TEST(CardOptions, ValuesAndRefusals)
{
    struct Case {
        const char* attribute;
        const char* value;
        const char* ppd;
        const char* expected;
        // True when the value is refused, which adds a note and falls back to the default shown in
        // expected.
        bool noted;
    } cases[] = {
        {"card-brightness", "50", "CardBrightness", "50", false},
        {"card-brightness", "+100", "CardBrightness", "100", false},
        {"card-brightness", "101", "CardBrightness", "45", true},
        {"card-brightness", "12abc", "CardBrightness", "45", true},
        {"card-brightness", "", "CardBrightness", "45", true},
        {"card-sharpening", "-3", "CardSharpening", "-3", false},
        {"card-sharpening", "-4", "CardSharpening", "5", true},
        {"card-saturate", "-100", "CardSaturate", "-100", false},
        {"card-ribbon", "half-ymcko", "CardRibbon", "HalfYMCKO", false},
        {"card-ribbon", "K", "CardRibbon", "YMCKO", true},
        {"card-front-overlay", "iso", "CardFOverlay", "ISO", false},
        {"card-back-overlay", "none", "CardBOverlay", "None", false},
        {"card-black-extraction", "black-dots", "CardBlackExtraction", "BlackDots", false},
        {"card-mono", "high", "CardMono", "High", false},
        {"card-high", "normal", "CardHigh", "Normal", false},
        {"card-high", "max", "CardHigh", "High", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const auto options = JobOptionsFromVendor(Vendor{{c.attribute, c.value}}, notes);
        EXPECT_EQ(Value(options, c.ppd), c.expected) << c.attribute << "=" << c.value;
        // A note must appear exactly when the value is refused.
        EXPECT_EQ(!notes.empty(), c.noted) << c.attribute << "=" << c.value;
    }
}

TEST(CardOptions, UnknownAttributeIsNotedAndIgnored)
{
    std::vector<std::string> notes;
    const auto options = JobOptionsFromVendor(Vendor{{"card-speed", "9"}}, notes);
    // The unknown attribute adds no option, and each option of the table is still produced.
    EXPECT_EQ(options.size(), zelvo::app::CardOptions().size());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("card-speed"), std::string::npos);
}

TEST(CardOptions, SettingsReachTheRecord)
{
    // Sensed is 4 here, as in the cases below.
    const PrintOption r = Record({{"card-ribbon", "k"}, {"card-sharpening", "0"}, {"card-front-overlay", "none"}}, 4);
    EXPECT_EQ(r.nRibbon, 4);
    // The record stores sharpening shifted up by 3, so a setting of 0 becomes 3.
    EXPECT_EQ(r.nSharpness, 3);
    EXPECT_EQ(r.nFOverlay, 256);
}

// The app reads its options with the filter's own reader: for the same
// settings, a card and its log are the CUPS queue's.
TEST(CardOptions, AppAndFilterReadTheSameRecordAndLog)
{
    const Vendor settings[] = {
        {},
        {{"card-ribbon", "k"}, {"card-high", "normal"}, {"card-sharpening", "-3"}, {"card-black-extraction", "black-dots"},
         {"card-front-overlay", "iso"}, {"card-back-overlay", "ms"}, {"card-mono", "high"}, {"card-black-check", "check"}},
        {{"card-ribbon", "half-ymcko"}, {"card-saturate", "-100"}, {"card-gamma", "200"}},
    };
    // Each setting list is read with several sensed values, so a path that uses sensed would
    // differ here.
    for (const std::int32_t sensed : {0, 4, 128}) {
        for (const auto& vendor : settings) {
            std::vector<std::string> notes;
            const auto options = JobOptionsFromVendor(vendor, notes);
            zelvo::test::FakeHost app, filter;
            const PrintOption fromApp = zelvo::ReadPrintOption(
                [&](const zelvo::CardOption& o) -> const char* {
                    for (const auto& [name, value] : options)
                        if (name == o.ppd)
                            return value.c_str();
                    return nullptr;
                },
                sensed, app);
            // Builds a CUPS option list from the same options, the way a CUPS queue hands them to
            // the filter; cupsAddOption returns the new count.
            int num = 0;
            cups_option_t* list = nullptr;
            for (const auto& [name, value] : options)
                num = cupsAddOption(name.c_str(), value.c_str(), num, &list);
            const PrintOption fromFilter = zelvo::BuildPrintOption(num, list, sensed, filter);
            cupsFreeOptions(num, list);
            // The whole record must match byte for byte.
            EXPECT_EQ(std::memcmp(&fromApp, &fromFilter, sizeof(PrintOption)), 0) << sensed;
            // Each FakeHost logs the calls made to it; both readers must make the same calls in
            // the same order.
            EXPECT_EQ(app.log, filter.log);
            EXPECT_NE(app.log.find("cupsGetOption 20250417"), std::string::npos);
        }
    }
}

// A model is one row: each driver offers its model's resolutions and
// ribbons, and a printer's device ID picks its model's driver.
TEST(CardModels, DriverPerModelAndAutoAdd)
{
    zelvo::app::AppContext context;
    // Holds the shipped models plus the one added for tests, so there are at least two.
    context.models = zelvo::app::AppModels();
    ASSERT_GE(context.models.size(), 2u);
    for (const auto& m : context.models) {
        SCOPED_TRACE(m.driver);
        // A model's own device ID must lead back to its driver name.
        EXPECT_STREQ(zelvo::app::AutoAddCallback(nullptr, nullptr, m.deviceId, &context), m.driver);
        pappl_pr_driver_data_t data{};
        ipp_t* attrs = nullptr;
        // Fills data and attrs; both are freed at the end of the loop body.
        ASSERT_TRUE(zelvo::app::DriverCallback(nullptr, m.driver, "socket://127.0.0.1:9", m.deviceId, &data, &attrs,
                                               &context));
        EXPECT_STREQ(data.make_and_model, m.makeAndModel);
        // The driver offers exactly the model's resolutions, and the first of them is the default.
        ASSERT_EQ(static_cast<std::size_t>(data.num_resolution), m.resolutions.size());
        EXPECT_EQ(data.x_default, m.resolutions.front());
        for (int i = 0; i < data.num_resolution; ++i)
            EXPECT_NE(std::find(m.resolutions.begin(), m.resolutions.end(), data.x_resolution[i]), m.resolutions.end());
        // The keywords offered for card-ribbon must be the model's ribbons, and the default must
        // be its first.
        ipp_attribute_t* ribbons = ippFindAttribute(attrs, "card-ribbon-supported", IPP_TAG_KEYWORD);
        ASSERT_TRUE(ribbons);
        ASSERT_EQ(static_cast<std::size_t>(ippGetCount(ribbons)), m.ribbons.size());
        for (int i = 0; i < ippGetCount(ribbons); ++i)
            EXPECT_TRUE(std::any_of(m.ribbons.begin(), m.ribbons.end(),
                                    [&](const char* k) { return !std::strcmp(k, ippGetString(ribbons, i, nullptr)); }));
        EXPECT_STREQ(ippGetString(ippFindAttribute(attrs, "card-ribbon-default", IPP_TAG_KEYWORD), 0, nullptr),
                     m.ribbons.front());
        // Frees what DriverCallback allocated: delete_cb frees the driver data, ippDelete the
        // attributes.
        data.delete_cb(nullptr, &data);
        ippDelete(attrs);
    }
    // An unknown model or a missing device ID adds no printer.
    EXPECT_EQ(zelvo::app::AutoAddCallback(nullptr, nullptr, "MFG:Zelvo;MDL:QEL X;", &context), nullptr);
    EXPECT_EQ(zelvo::app::AutoAddCallback(nullptr, nullptr, nullptr, &context), nullptr);
    pappl_pr_driver_data_t data{};
    ipp_t* attrs = nullptr;
    // An unknown driver name is refused.
    EXPECT_FALSE(zelvo::app::DriverCallback(nullptr, "zelvo_none", "socket://127.0.0.1:9", nullptr, &data, &attrs,
                                            &context));
}

// A model offering the black ribbon only: no job makes it print another.
TEST(CardOptions, ModelsRibbonsOnly)
{
    // The ribbons this model offers; the third argument narrows the choice to them.
    const std::vector<std::string> black{"k"};
    struct Case {
        Vendor vendor;
        const char* expected;
        bool noted;
    } cases[] = {
        {{}, "K", false},
        {{{"card-ribbon", "k"}}, "K", false},
        {{{"card-ribbon", "ymcko"}}, "K", true},
        {{{"card-ribbon", "half-ymcko"}}, "K", true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes;
        const auto options = JobOptionsFromVendor(c.vendor, notes, black);
        EXPECT_EQ(Value(options, "CardRibbon"), c.expected);
        EXPECT_EQ(!notes.empty(), c.noted);
    }
}

// Owns a CUPS option list; cupsAddOption may move the list, so num and list are updated together,
// and the destructor frees it.
struct Options {
    int num = 0;
    cups_option_t* list = nullptr;
    Options(std::initializer_list<std::pair<const char*, const char*>> items)
    {
        for (const auto& [n, v] : items)
            num = cupsAddOption(n, v, num, &list);
    }
    ~Options() { cupsFreeOptions(num, list); }
};

TEST(SystemSettings, ServerOptions)
{
    struct Case {
        const char* name;
        const char* value;
        bool refused;
    } cases[] = {
        {"server-port", "8631", false},
        {"server-port", "0", true},
        {"server-port", "65536", true},
        {"server-port", "86x", true},
        {"log-level", "debug", false},
        {"log-level", "loud", true},
        {"server-options", "no-tls,web-remote", false},
        {"server-options", "no-tls,tls-only", true},
    };
    for (const auto& c : cases) {
        Options o{{c.name, c.value}};
        // A refusal shows as a non-empty error.
        EXPECT_EQ(!zelvo::app::SettingsFromOptions(o.num, o.list, "/h").error.empty(), c.refused)
            << c.name << "=" << c.value;
    }
    Options o{{"server-port", "8631"}, {"server-options", "no-tls,web-remote"}, {"log-level", "debug"}};
    const auto s = zelvo::app::SettingsFromOptions(o.num, o.list, "/h");
    EXPECT_EQ(s.port, 8631);
    EXPECT_EQ(s.logLevel, PAPPL_LOGLEVEL_DEBUG);
    EXPECT_TRUE(s.options & PAPPL_SOPTIONS_NO_TLS);
    EXPECT_TRUE(s.options & PAPPL_SOPTIONS_WEB_REMOTE);
    // The web interface is on even though the options do not name it.
    EXPECT_TRUE(s.options & PAPPL_SOPTIONS_WEB_INTERFACE);
}

// Every file of an instance lives below its HOME, also for root.
TEST(SystemSettings, FilesBelowHome)
{
    Options none{};
    const auto s = zelvo::app::SettingsFromOptions(none.num, none.list, "/srv/app");
    // rfind with position 0 tests for a prefix: each default path starts with the given home and a
    // slash.
    for (const auto* path : {&s.stateFile, &s.spoolDir, &s.logFile})
        EXPECT_EQ(path->rfind("/srv/app/", 0), 0u) << *path;
    // Named paths are used as given, including "-" for the log file.
    Options given{{"spool-directory", "/var/spool/x"}, {"log-file", "-"}};
    const auto g = zelvo::app::SettingsFromOptions(given.num, given.list, "/srv/app");
    EXPECT_EQ(g.spoolDir, "/var/spool/x");
    EXPECT_EQ(g.logFile, "-");
    // The state file stays below home even when the other paths are moved.
    EXPECT_EQ(g.stateFile, s.stateFile);
}

TEST(SystemSettings, LoopbackUnlessAddressesAreNamed)
{
    Options none{};
    const auto s = zelvo::app::SettingsFromOptions(none.num, none.list, "/srv/app");
    EXPECT_EQ(s.listenHost, "localhost");
    EXPECT_FALSE(s.remote);
    struct Case {
        const char* host;
        bool remote;
    } cases[] = {{"localhost", false}, {"127.0.0.1", false}, {"127.1.2.3", false}, {"::1", false},
                 {"*", true},          {"0.0.0.0", true},    {"192.168.1.5", true}, {"card.example", true}};
    for (const auto& c : cases) {
        Options o{{"listen-hostname", c.host}};
        EXPECT_EQ(zelvo::app::SettingsFromOptions(o.num, o.list, "/srv/app").remote, c.remote) << c.host;
    }
}

// Never a fixed folder under /tmp that anyone could make first.
TEST(StateFolder, PrivateFolderOfTheUser)
{
    using zelvo::app::StateFolderFor;
    // Arguments read as the environment's home, the uid, and the account's home.
    EXPECT_EQ(StateFolderFor("/home/ann", 1000, "/home/ann"), "/home/ann/.config/zelvo-printer-app");
    // uid 0 gets the system folder.
    EXPECT_EQ(StateFolderFor(nullptr, 0, "/root"), "/var/lib/zelvo-printer-app");
    // An empty first home falls back to the account's home.
    EXPECT_EQ(StateFolderFor("", 1000, "/home/ann"), "/home/ann/.config/zelvo-printer-app");
    // No usable home (none, "/" or relative) gives "", meaning no folder.
    EXPECT_EQ(StateFolderFor(nullptr, 1000, "/"), "");
    EXPECT_EQ(StateFolderFor(nullptr, 1000, nullptr), "");
    EXPECT_EQ(StateFolderFor("relative", 1000, nullptr), "");
}

TEST(StateFolder, RefusesFoldersOthersCanWrite)
{
    TempDir dir;
    const std::string mine = dir.path().string() + "/a/b";
    // Creates the missing parents and returns "" on success.
    EXPECT_EQ(zelvo::app::EnsurePrivateFolder(mine, ::getuid()), "");
    struct stat st {};
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    // Created folders are private to their owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(mine.c_str(), 0770);
    // A folder the group can write is refused, while read and search for others (0755) are
    // allowed.
    EXPECT_NE(zelvo::app::EnsurePrivateFolder(mine, ::getuid()), "");
    ::chmod(mine.c_str(), 0755);
    EXPECT_EQ(zelvo::app::EnsurePrivateFolder(mine, ::getuid()), "");
    // A folder owned by another uid is refused.
    EXPECT_NE(zelvo::app::EnsurePrivateFolder(mine, ::getuid() + 1), "");
    const std::string link = dir.path().string() + "/link";
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    // A link is refused even when it points to a folder that passes.
    EXPECT_NE(zelvo::app::EnsurePrivateFolder(link, ::getuid()), "");
}

TEST(Access, UsersReachOnlyTheirOwnJobs)
{
    using zelvo::app::AccessRequest;
    struct Case {
        const char* what;
        AccessRequest r;
        http_status_t answer;
    } cases[] = {
        {"admin op, admin", {true, true, IPP_OP_CREATE_PRINTER, "root", "", false, ""}, HTTP_STATUS_CONTINUE},
        {"admin op, user", {true, false, IPP_OP_CREATE_PRINTER, "ann", "", false, ""}, HTTP_STATUS_FORBIDDEN},
        {"print", {false, false, IPP_OP_PRINT_JOB, "ann", "", false, "ann"}, HTTP_STATUS_CONTINUE},
        {"cancel own", {false, false, IPP_OP_CANCEL_JOB, "ann", "ann", false, ""}, HTTP_STATUS_CONTINUE},
        {"cancel other's", {false, false, IPP_OP_CANCEL_JOB, "ann", "bob", false, ""}, HTTP_STATUS_FORBIDDEN},
        {"admin cancels any", {false, true, IPP_OP_CANCEL_JOB, "root", "bob", false, ""}, HTTP_STATUS_CONTINUE},
        {"other's attributes", {false, false, IPP_OP_GET_JOB_ATTRIBUTES, "ann", "bob", false, ""},
         HTTP_STATUS_FORBIDDEN},
        {"every job", {false, false, IPP_OP_GET_JOBS, "ann", "", false, "ann"}, HTTP_STATUS_FORBIDDEN},
        {"my jobs", {false, false, IPP_OP_GET_JOBS, "ann", "", true, "ann"}, HTTP_STATUS_CONTINUE},
        {"my jobs, no name", {false, false, IPP_OP_GET_JOBS, "ann", "", true, ""}, HTTP_STATUS_CONTINUE},
        {"my jobs as bob", {false, false, IPP_OP_GET_JOBS, "ann", "", true, "bob"}, HTTP_STATUS_FORBIDDEN},
        {"admin, every job", {false, true, IPP_OP_GET_JOBS, "root", "", false, ""}, HTTP_STATUS_CONTINUE},
        {"cancel my jobs", {false, false, IPP_OP_CANCEL_MY_JOBS, "ann", "", false, "ann"}, HTTP_STATUS_CONTINUE},
        {"cancel bob's as mine", {false, false, IPP_OP_CANCEL_MY_JOBS, "ann", "", false, "bob"},
         HTTP_STATUS_FORBIDDEN},
        {"disable the printer", {false, false, IPP_OP_DISABLE_PRINTER, "ann", "", false, ""}, HTTP_STATUS_FORBIDDEN},
        {"enable the printer", {false, false, IPP_OP_ENABLE_PRINTER, "ann", "", false, ""}, HTTP_STATUS_FORBIDDEN},
        {"admin disables", {false, true, IPP_OP_DISABLE_PRINTER, "root", "", false, ""}, HTTP_STATUS_CONTINUE},
        {"cancel bob's current job", {false, false, IPP_OP_CANCEL_CURRENT_JOB, "ann", "bob", false, ""},
         HTTP_STATUS_FORBIDDEN},
        {"cancel my current job", {false, false, IPP_OP_CANCEL_CURRENT_JOB, "ann", "ann", false, ""},
         HTTP_STATUS_CONTINUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelvo::app::Decide(c.r), c.answer) << c.what;
}

TEST(TestPage, SampleCardIsAJpegOfTheCard)
{
    TempDir dir;
    const std::string path = dir.path().string() + "/card.jpg";
    // The path does not exist yet; WriteTestCard creates it.
    ASSERT_TRUE(zelvo::app::WriteTestCard(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Reads at most 1 MiB; the test expects the card to be smaller.
    std::vector<unsigned char> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_GT(bytes.size(), 1000u);
    // FF D8 starts every JPEG.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // The frame's size (SOF0): 1013 rows of 643 dots, portrait.
    bool found = false;
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // SOF0 stores height before width.
            EXPECT_EQ((bytes[i + 5] << 8) | bytes[i + 6], 1013);
            EXPECT_EQ((bytes[i + 7] << 8) | bytes[i + 8], 643);
            found = true;
            break;
        }
    EXPECT_TRUE(found);
    // A file planted in its place as a link is not followed.
    const std::string link = dir.path().string() + "/link.jpg";
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    // A link already at the path makes the write fail instead of writing through it to /dev/null.
    EXPECT_FALSE(zelvo::app::WriteTestCard(link));
}

TEST(StateReasons, NearestReason)
{
    struct Case {
        int result;
        pappl_preason_t reason;
        bool warning;
    } cases[] = {
        {0, PAPPL_PREASON_NONE, false},
        {-1, PAPPL_PREASON_OFFLINE, false},
        {9, PAPPL_PREASON_OTHER, false},
        {12, PAPPL_PREASON_MEDIA_JAM, false},
        {56, PAPPL_PREASON_MEDIA_JAM, false},
        {10, PAPPL_PREASON_COVER_OPEN, false},
        {35, PAPPL_PREASON_MARKER_SUPPLY_LOW, true},
        {36, PAPPL_PREASON_MARKER_SUPPLY_EMPTY, false},
        {188, PAPPL_PREASON_MEDIA_EMPTY, false},
        {251, PAPPL_PREASON_OTHER, false},
    };
    for (const auto& c : cases) {
        const auto got = zelvo::app::ConditionOf(c.result);
        EXPECT_EQ(got.reason, c.reason) << c.result;
        EXPECT_EQ(got.warning, c.warning) << c.result;
        EXPECT_EQ(got.text.empty(), c.result == 0) << c.result;
    }
    EXPECT_EQ(zelvo::app::ConditionOf(12).text, "Card jammed");
}

TEST(DeviceSchemes, UsbUriOfAnInterface)
{
    // The interface path becomes a usb URI with vendor, product and serial.
    EXPECT_EQ(
        zelvo::app::UsbUriForInterface("\\\\?\\usb#vid_066f&pid_5100#QEL0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"),
        "usb://vid_066f/pid_5100?serial=QEL0001");
    // A device node is not an interface path and gives "".
    EXPECT_EQ(zelvo::app::UsbUriForInterface("/dev/usb/lp0"), "");
}

}  // namespace

// Within the memory budget a side is held (taken over, not copied); past
// it, or with a budget of nothing, it goes to the unnamed file; without a
// folder everything stays in memory.
TEST(KeptSides, SidesComeBackAsTheyWentInFromFileOrMemory)
{
    TempDir dir;
    struct Case {
        std::string folder;
        std::size_t inMemory;
        bool frontHeld, backHeld;
    };
    // Budget 0 with a folder sends both sides to the file; 4000 holds the 3000-byte front but not
    // the 5000-byte back; 8000 holds both; with no folder both stay in memory.
    for (const Case& c : {Case{dir.path().string(), 0, false, false}, Case{dir.path().string(), 4000, true, false},
                          Case{dir.path().string(), 8000, true, true}, Case{std::string(), 0, true, true}}) {
        SCOPED_TRACE("folder '" + c.folder + "', " + std::to_string(c.inMemory) + " bytes in memory");
        zelvo::app::KeptSides kept(c.folder, c.inMemory);
        std::vector<std::uint8_t> front(3000), back(5000);
        for (std::size_t i = 0; i < front.size(); ++i)
            front[i] = static_cast<std::uint8_t>(i * 7);
        for (std::size_t i = 0; i < back.size(); ++i)
            back[i] = static_cast<std::uint8_t>(i * 13 + 1);
        std::vector<std::uint8_t> taken = front;
        // Take takes over the vector when it holds the side, and leaves it filled when the side
        // goes to the file.
        ASSERT_TRUE(kept.Take({0, 0x10}, 1, taken, 2900, 10, 100));
        EXPECT_EQ(taken.empty(), c.frontHeld) << "a held side is taken over, one in the file left as it was";
        // Keep leaves back as it was, so back can be compared with what Load returns.
        ASSERT_TRUE(kept.Keep({0, 0x20}, 2, back, 5000, 20, 80));
        ASSERT_EQ(kept.Sides().size(), 2u);
        const auto& second = kept.Sides()[1];
        EXPECT_EQ(second.page, 2);
        EXPECT_EQ(second.d.nColorType, 0x20);
        EXPECT_EQ(second.length, 5000);
        EXPECT_EQ(second.width, 20);
        // Held gives the bytes in memory, or an empty view for a side in the file.
        const auto held = kept.Held(kept.Sides()[0]);
        EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.end()), c.frontHeld ? front : std::vector<std::uint8_t>{});
        EXPECT_EQ(kept.Held(second).empty(), !c.backHeld);
        std::vector<std::uint8_t> buffer;
        // Load returns the bytes from memory or from the file, whichever holds the side.
        ASSERT_TRUE(kept.Load(second, buffer));
        EXPECT_EQ(buffer, back);
        ASSERT_TRUE(kept.Load(kept.Sides()[0], buffer));
        EXPECT_EQ(buffer, front);
    }
    // The file has no name: nothing is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

namespace defaults {

using zelvo::app::VendorWithDefaults;

// Like Value, for vendor pairs: the first match, or "(absent)".
std::string Named(const Vendor& v, const char* name)
{
    for (const auto& [n, value] : v)
        if (n == name)
            return value;
    return "(absent)";
}

// What the job names wins; the printer's default fills what it leaves out;
// the card's quality is print-quality's alone.
TEST(CardOptions, JobValuesThenPrinterDefaultsThenTheTable)
{
    const Vendor printer{{"card-front-overlay", "none"}, {"card-brightness", "90"}, {"card-high", "normal"}};
    struct Case {
        Vendor job;
        int quality;
        const char* attribute;
        const char* expected;
    } cases[] = {
        {{}, 5, "card-front-overlay", "none"},
        {{}, 5, "card-brightness", "90"},
        {{{"card-brightness", "20"}}, 5, "card-brightness", "20"},
        {{}, 5, "card-contrast", "(absent)"},  // the table's default applies later
        {{}, 5, "card-high", "high"},
        {{}, 4, "card-high", "normal"},
        {{}, 3, "card-high", "normal"},
        {{{"card-high", "high"}}, 3, "card-high", "normal"},
        {{{"card-speed", "9"}}, 5, "card-speed", "9"},  // kept, to be noted as unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(Named(VendorWithDefaults(c.job, printer, c.quality), c.attribute), c.expected)
            << c.attribute << " quality " << c.quality;
    // Through to the record: the printer's overlay default leaves the front bare.
    const PrintOption r = Record(VendorWithDefaults({}, printer, 5));
    // The "none" overlay is stored as 256, as in SettingsReachTheRecord.
    EXPECT_EQ(r.nFOverlay, 256);
    EXPECT_EQ(r.nBrightness, 90);
}

}  // namespace defaults

TEST(CommandLine, CopiesBecomeTheJobAttribute)
{
    // Lists of arguments before and after the rewrite.
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"app", "submit", "-d", "card", "-n", "2", "a.png"}, {"app", "submit", "-d", "card", "-o", "copies=2", "a.png"}},
        {{"app", "submit", "-t", "-n", "a.png"}, {"app", "submit", "-t", "-n", "a.png"}},  // a title, not copies
        {{"app", "submit", "--", "-n", "2"}, {"app", "submit", "--", "-n", "2"}},
        {{"app", "submit", "-n"}, {"app", "submit", "-n"}},
    };
    // Not const, since data() must give the mutable char* that argv needs.
    for (auto& c : cases) {
        std::vector<char*> argv;
        for (auto& a : c.in)
            argv.push_back(a.data());
        EXPECT_EQ(zelvo::app::CopiesAsOption(static_cast<int>(argv.size()), argv.data()), c.out);
    }
    const std::vector<std::string> args{"app", "-d", "drivers", "delete", "-u", "x"};
    // Option words and their values are skipped ("-d drivers"), so the first other word is the
    // subcommand.
    EXPECT_EQ(zelvo::app::SubCommand(args), "delete");
    EXPECT_EQ(zelvo::app::OptionValue(args, "-d"), "drivers");
    // An option that does not appear gives "".
    EXPECT_EQ(zelvo::app::OptionValue(args, "-m"), "");
}

TEST(Supplies, DescriptionReadBack)
{
    using zelvo::app::ParseRibbonDescription;
    // The description it writes must parse back to the ribbon's name and count.
    const pappl_supply_t s = zelvo::app::RibbonSupplyOf(0, 180, PAPPL_PREASON_NONE);
    EXPECT_EQ(ParseRibbonDescription(s.description).name, "YMCKO ribbon");
    EXPECT_EQ(ParseRibbonDescription(s.description).count, 180);
    // A level of -1 shows the level as unknown.
    EXPECT_EQ(s.level, -1);  // unknown, never an empty bar
    // No count, or a negative one, gives -1; text that does not parse keeps the whole string as
    // the name.
    EXPECT_EQ(ParseRibbonDescription("Ribbon").count, -1);
    EXPECT_EQ(ParseRibbonDescription("Ribbon, count x").name, "Ribbon, count x");
    EXPECT_EQ(ParseRibbonDescription("Ribbon, count -4").count, -1);
}

TEST(Pdf, PagesPlacedOnTheCard)
{
    zelvo::app::PdfDocument pdf;
    std::string why;
    // The samples folder comes from the build.
    ASSERT_TRUE(pdf.Open(ZELVO_TEST_SAMPLES "/two-sided.pdf", why)) << why;
    EXPECT_EQ(pdf.Pages(), 2);
    zelvo::Picture page;
    ASSERT_TRUE(pdf.PageOnCard(0, 643, 1013, 300, 0, zelvo::PictureScaling::kFit, page, why)) << why;
    ASSERT_EQ(page.width, 643);
    ASSERT_EQ(page.height, 1013);
    // A card-sized page fills the card: ink reaches every edge.
    const auto inked = [&](int x, int y) {
        const std::uint8_t* p = page.At(x, y);
        return p[0] < 240 || p[1] < 240 || p[2] < 240;
    };
    int edges = 0;
    for (int y = 0; y < page.height; ++y)
        edges += inked(0, y) || inked(page.width - 1, y);
    EXPECT_GT(edges, page.height / 2);
    // The document has pages 0 and 1, so page 2 is refused.
    EXPECT_FALSE(pdf.PageOnCard(2, 643, 1013, 300, 0, zelvo::PictureScaling::kFit, page, why));

    // A landscape design goes onto the portrait card turned, whole.
    zelvo::app::PdfDocument wide;
    ASSERT_TRUE(wide.Open(ZELVO_TEST_SAMPLES "/two-sided-landscape.pdf", why)) << why;
    // The landscape page still comes out 643 x 1013.
    ASSERT_TRUE(wide.PageOnCard(0, 643, 1013, 300, 0, zelvo::PictureScaling::kFit, page, why)) << why;
    EXPECT_EQ(page.width, 643);
    EXPECT_EQ(page.height, 1013);

    zelvo::app::PdfDocument bad;
    // A PNG is not a PDF: Open fails and gives a reason.
    EXPECT_FALSE(bad.Open(ZELVO_TEST_SAMPLES "/one-sided.png", why));
    EXPECT_FALSE(why.empty());
}

TEST(Pdf, ScalingKeywords)
{
    using zelvo::PictureScaling;
    // Without a keyword, and with "auto", PDF pages fit, while pictures (ScalingFor) fill.
    EXPECT_EQ(zelvo::app::PdfScalingFor(nullptr), PictureScaling::kFit);
    EXPECT_EQ(zelvo::app::PdfScalingFor("auto"), PictureScaling::kFit);
    EXPECT_EQ(zelvo::app::PdfScalingFor("fill"), PictureScaling::kFill);
    EXPECT_EQ(zelvo::app::PdfScalingFor("none"), PictureScaling::kNone);
}
