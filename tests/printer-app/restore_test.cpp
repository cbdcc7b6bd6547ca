// What a restart restores: the state file as it is loaded, the saved job
// attributes, the record of paused printers and the state folder's lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "printer-app/Restore.h"
#include "printer-app/StateFolder.h"

namespace {

using zelvo::app::ActiveJob;
using zelvo::app::RewriteState;

// The fixed clock handed to RewriteState: every job it ends on load gets completed="1800000000",
// as the expected lines below show, so no result depends on the real time.
constexpr std::time_t kNow = 1800000000;

// Runs RewriteState with a file check that accepts only paths beginning with /spool/, so a
// filename under /gone/ counts as a spool file that has vanished; active collects the jobs the
// rewrite reports.
std::string Rewrite(const std::string& text, std::vector<ActiveJob>& active)
{
    // Only documents under /spool/ are still there.
    return RewriteState(
        text, [](const std::string& file) { return file.starts_with("/spool/"); }, kNow, active);
}

// Wraps one Job line in a printer block with id 4, the number each ActiveJob must report as
// printerId; the NextJobId line is a non-job line that must come out unchanged.
std::string InPrinter(const std::string& job)
{
    return "<Printer did=\"\" driver=\"zelvo_card\" id=\"4\" name=\"card\" uri=\"socket://127.0.0.1:9100\">\n"
           "NextJobId 8\n" +
           job + "\n</Printer>\n";
}

TEST(RestoreState, JobsAsTheyAreLoaded)
{
    // The rows show the rules: a pending job (state 3, or no state at all) whose file exists
    // becomes state 4 with state_reasons="32768", and a printing one is set back the same way and
    // loses processing and imcompleted; a pending or printing job with no spool file becomes state
    // 8 with state_reasons="1" and completed set to kNow; states 7, 8 and 9 stay as saved. Values
    // already on the line are replaced where they stand and missing ones are appended after the
    // last attribute.
    struct Case {
        const char* what;
        const char* job;
        const char* loaded;  // the Job line as loaded
        // Whether RewriteState pushes the job into active; jobs it ends, or finds already ended,
        // are not pushed.
        bool active;
        // Expected release flag: true for jobs held with reason 32768, whether set now or by an
        // earlier load, and false for the job held with reason 4194304.
        bool release;
    } cases[] = {
        {"pending JPEG", R"(Job filename="/spool/a.jpg" format="image/jpeg" id="7" name="a" state="3" username="u")",
         R"(Job filename="/spool/a.jpg" format="image/jpeg" id="7" name="a" state="4" username="u" state_reasons="32768")",
         true, true},
        {"no state is pending", R"(Job filename="/spool/a.png" id="7" name="a" username="u")",
         R"(Job filename="/spool/a.png" id="7" name="a" username="u" state="4" state_reasons="32768")", true, true},
        {"printing PNG: again from the start",
         R"(Job filename="/spool/a.png" format="image/png" id="7" imcompleted="1" name="a" processing="1700000100" state="5" state_reasons="16384" username="u")",
         R"(Job filename="/spool/a.png" format="image/png" id="7" name="a" state="4" state_reasons="32768" username="u")",
         true, true},
        {"held by the user stays held",
         R"(Job filename="/spool/a.png" id="7" name="a" state="4" state_reasons="4194304" username="u")",
         R"(Job filename="/spool/a.png" id="7" name="a" state="4" state_reasons="4194304" username="u")", true, false},
        {"held only for an earlier restart",
         R"(Job filename="/spool/a.png" id="7" name="a" state="4" state_reasons="32768" username="u")",
         R"(Job filename="/spool/a.png" id="7" name="a" state="4" state_reasons="32768" username="u")", true, true},
        {"printing raster: nothing spooled",
         R"(Job created="1700000000" format="image/pwg-raster" id="7" name="r" processing="1700000001" state="5" state_reasons="16384" username="u")",
         R"(Job created="1700000000" format="image/pwg-raster" id="7" name="r" processing="1700000001" state="8" state_reasons="1" username="u" completed="1800000000")",
         false, false},
        {"printing, spool file gone",
         R"(Job filename="/gone/a.png" id="7" name="a" state="5" username="u")",
         R"(Job filename="/gone/a.png" id="7" name="a" state="8" username="u" state_reasons="1" completed="1800000000")",
         false, false},
        {"pending, spool file gone", R"(Job filename="/gone/a.png" id="7" name="a" state="3" username="u")",
         R"(Job filename="/gone/a.png" id="7" name="a" state="8" username="u" state_reasons="1" completed="1800000000")",
         false, false},
        {"completed, document long gone",
         R"(Job completed="1700000200" format="image/urf" id="7" name="a" state="9" state_reasons="512" username="u")",
         R"(Job completed="1700000200" format="image/urf" id="7" name="a" state="9" state_reasons="512" username="u")",
         false, false},
        {"canceled", R"(Job completed="1700000200" id="7" name="a" state="7" username="u")",
         R"(Job completed="1700000200" id="7" name="a" state="7" username="u")", false, false},
        {"aborted keeps its time", R"(Job completed="1700000200" id="7" name="a" state="8" username="u")",
         R"(Job completed="1700000200" id="7" name="a" state="8" username="u")", false, false},
        {"quotes and backslashes in a name",
         R"(Job filename="/spool/a\"b.png" id="7" name="say \"hi\" C:\\x" state="3" username="u")",
         R"(Job filename="/spool/a\"b.png" id="7" name="say \"hi\" C:\\x" state="4" username="u" state_reasons="32768")",
         true, true},
        {"not of PAPPL's form: left to PAPPL", R"(Job id="7" name="a state="5")", R"(Job id="7" name="a state="5")",
         false, false},
    };
    // Each row gets a fresh active vector, so a count from one row cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ActiveJob> active;
        // Comparing whole blocks also checks that the <Printer> and NextJobId lines pass through,
        // and that escaped quotes and backslashes inside values survive the rewrite.
        EXPECT_EQ(Rewrite(InPrinter(c.job), active), InPrinter(c.loaded));
        // ASSERT rather than EXPECT: a wrong count must end the row before active[0] is read.
        ASSERT_EQ(active.size(), c.active ? 1u : 0u);
        if (c.active) {
            // The printer id comes from the enclosing <Printer id="4"> line and the job id from
            // the Job line's id attribute.
            EXPECT_EQ(active[0].printerId, 4);
            EXPECT_EQ(active[0].jobId, 7);
            EXPECT_EQ(active[0].release, c.release);
        }
    }
}

TEST(RestoreState, JobsBelongToTheirPrinterAndOtherLinesStay)
{
    // Two Job lines sit inside printer blocks 1 and 2 and a third follows the last </Printer>; the
    // text also holds a non-Job line containing the word Job, and it ends without a newline.
    const std::string text = "DNSSDName Cards\n"
                             "<Printer id=\"1\" name=\"a\">\n"
                             "Job filename=\"/spool/1.png\" id=\"3\" state=\"3\"\n"
                             "</Printer>\n"
                             "<Printer id=\"2\" name=\"b\">\n"
                             "Location Job desk\n"
                             "Job filename=\"/spool/2.png\" id=\"5\" state=\"5\"\n"
                             "</Printer>\n"
                             "Job filename=\"/spool/3.png\" id=\"9\" state=\"3\"";
    std::vector<ActiveJob> active;
    const std::string loaded = Rewrite(text, active);
    // Only jobs inside a printer block are reported, so the pending /spool/3.png job at the top
    // level is not counted even though its file passes the check.
    ASSERT_EQ(active.size(), 2u);
    // Order follows the file: printer 1's pending job 3, then printer 2's printing job 5.
    EXPECT_EQ(active[0].printerId, 1);
    EXPECT_EQ(active[0].jobId, 3);
    EXPECT_EQ(active[1].printerId, 2);
    EXPECT_EQ(active[1].jobId, 5);
    // A line that merely contains the word Job is copied unchanged.
    EXPECT_NE(loaded.find("Location Job desk\n"), std::string::npos);
    // Text before the first Job line is kept byte for byte.
    EXPECT_TRUE(loaded.starts_with("DNSSDName Cards\n<Printer id=\"1\" name=\"a\">\n"));
    // No newline is added at the end.
    EXPECT_EQ(loaded.back(), '"');
    // Loading twice gives the same file: a crash before PAPPL saves again
    // restores the same way.
    std::vector<ActiveJob> again;
    // Jobs held with reason 32768 are read back as held for restart, so the second pass changes
    // nothing and reports the same number of jobs.
    EXPECT_EQ(Rewrite(loaded, again), loaded);
    EXPECT_EQ(again.size(), active.size());
}

TEST(RestoreState, SavedAttributesLoseOnlyTheIdentityPapplAddsAgain)
{
    // The saved set mixes job settings with the job-name, job-originating-user-name, job-id,
    // job-uri and job-printer-uri attributes and two job-uuid values.
    ipp_t* saved = ippNew();
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "badge.png");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, "one-sided");
    ippAddInteger(saved, IPP_TAG_JOB, IPP_TAG_INTEGER, "card-brightness", 50);
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, "kim");
    ippAddInteger(saved, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, "ipp://localhost:8000/ipp/print/card/7");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, "urn:uuid:first");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, "ipp://localhost:8000/ipp/print/card");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, "urn:uuid:second");
    ippAddString(saved, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format-supplied", nullptr, "image/png");

    std::string uuid;
    // Returns a new attribute set, deleted below together with saved; uuid receives the first
    // job-uuid value, urn:uuid:first, not the later duplicate.
    ipp_t* kept = zelvo::app::WithoutRestoredIdentity(saved, uuid);
    std::string names;
    for (ipp_attribute_t* a = ippFirstAttribute(kept); a; a = ippNextAttribute(kept))
        names += std::string(ippGetName(a)) + " ";
    // The kept attributes stay in their saved order, and every job-uuid entry is removed along
    // with the other identity attributes.
    EXPECT_EQ(names, "sides card-brightness document-format-supplied ");
    EXPECT_EQ(uuid, "urn:uuid:first");
    ippDelete(kept);

    ipp_t* none = ippNew();
    kept = zelvo::app::WithoutRestoredIdentity(none, uuid);
    // uuid still held urn:uuid:first from the first call, so this shows the function clears it
    // when no job-uuid is present.
    EXPECT_EQ(uuid, "");
    // An empty input yields a set with no attributes.
    EXPECT_EQ(ippFirstAttribute(kept), nullptr);
    ippDelete(kept);
    ippDelete(none);
    ippDelete(saved);
}

TEST(RestoreState, PausedByTheUser)
{
    // before is the stored paused flag, event the PAPPL event bits and state the printer state
    // reported with them; after is the flag to store next. Per the rows, the PRINTER_STOPPED bit
    // sets the flag whatever the state, a set flag survives stopped and processing states, only
    // the idle state clears it, and a printer nobody paused stays unpaused.
    struct Case {
        bool before;
        pappl_event_t event;
        ipp_pstate_t state;
        bool after;
    } cases[] = {
        // Pause-Printer on an idle printer, and while a card prints (the
        // printer stops once the job ends).
        {false, PAPPL_EVENT_PRINTER_STATE_CHANGED | PAPPL_EVENT_PRINTER_STOPPED, IPP_PSTATE_STOPPED, true},
        {false, PAPPL_EVENT_PRINTER_STATE_CHANGED | PAPPL_EVENT_PRINTER_STOPPED, IPP_PSTATE_PROCESSING, true},
        {true, PAPPL_EVENT_PRINTER_STATE_CHANGED, IPP_PSTATE_STOPPED, true},
        // The job that was printing when paused goes on: still paused.
        {true, PAPPL_EVENT_PRINTER_STATE_CHANGED, IPP_PSTATE_PROCESSING, true},
        // Resumed.
        {true, PAPPL_EVENT_PRINTER_STATE_CHANGED, IPP_PSTATE_IDLE, false},
        // Jobs starting and ending on a printer nobody paused.
        {false, PAPPL_EVENT_PRINTER_STATE_CHANGED, IPP_PSTATE_PROCESSING, false},
        {false, PAPPL_EVENT_PRINTER_STATE_CHANGED, IPP_PSTATE_IDLE, false},
    };
    // The streamed values identify the failing row, since the table has no description field.
    for (const Case& c : cases)
        EXPECT_EQ(zelvo::app::PausedAfterEvent(c.before, c.event, c.state), c.after)
            << c.before << " " << c.event << " " << c.state;
}

TEST(RestoreState, PausedPrintersKeptInAFile)
{
    TempDir dir;
    const std::string file = (dir.path() / "paused").string();
    // The file does not exist yet, so the first Load gives an empty set.
    zelvo::app::PausedPrinters paused(file);
    EXPECT_TRUE(paused.Load().empty());
    // Note(id, true) adds an id and Note(id, false) removes it; after 3 is added and then removed,
    // only 12 remains.
    paused.Note(3, true);
    paused.Note(12, true);
    paused.Note(3, false);
    // Forgetting an id that was never noted changes nothing.
    paused.Forget(99);

    // A second object on the same file stands for a restart: it sees what the first one wrote.
    zelvo::app::PausedPrinters later(file);
    EXPECT_EQ(later.Load(), std::set<int>{12});
    EXPECT_TRUE(later.Contains(12));

    // Load reads the file again on each call: the blank line, 'x', the negative -2 and '7 ' with
    // its trailing space are all dropped, so only 5 and 8 survive.
    dir.Write("paused", "5\n\nx\n-2\n7 \n8\n");
    EXPECT_EQ(later.Load(), (std::set<int>{5, 8}));
}

TEST(StateFolder, OneServerPerFolder)
{
    TempDir dir;
    std::string why;
    // Returns an open descriptor holding the lock, or -1 with the reason in why.
    const int first = zelvo::app::LockFolder(dir.path().string(), why);
    ASSERT_GE(first, 0) << why;
    // A second call from the same process is refused as well, and the reason names the pid that
    // holds the lock.
    EXPECT_EQ(zelvo::app::LockFolder(dir.path().string(), why), -1);
    EXPECT_NE(why.find("another server (pid " + std::to_string(::getpid()) + ")"), std::string::npos) << why;
    // A server that ended (however it ended) lets the next one in.
    ::close(first);
    // Cleared so that a failure message printed by the next check comes from that call alone.
    why.clear();
    const int next = zelvo::app::LockFolder(dir.path().string(), why);
    EXPECT_GE(next, 0) << why;
    ::close(next);
    // A folder that does not exist fails when opened, before any lock is tried.
    EXPECT_EQ(zelvo::app::LockFolder((dir.path() / "none").string(), why), -1);
    EXPECT_NE(why.find("unable to open"), std::string::npos) << why;
}

}  // namespace

namespace {

TEST(RestoreState, AnEndedJobSaysWhichCardsCameOut)
{
    using zelvo::JobRecord;
    // Builds an optional record with the given counts of cards sent and cards proven out.
    const auto record = [](int sent, int out) {
        JobRecord r;
        r.uuid = "urn:uuid:r";
        r.sent = sent;
        r.out = out;
        return std::optional<JobRecord>(r);
    };
    // Reading the rows: with out equal to sent the message names cards 1 to out ('Card 1' when
    // there is one); with sent above out the extra cards are named as in doubt, e.g. record(3, 2)
    // gives cards 1 to 2 out and card 3 may have; sent 0 says no card came out; no record says the
    // cards must be checked.
    const struct {
        std::optional<JobRecord> record;
        const char* english;
        const char* korean;
    } cases[] = {
        {record(2, 2), "Cards 1 to 2 of this job came out before the restart: send only the rest again.",
         "재시작 전에 이 작업의 카드 1~2이(가) 나왔습니다. 나오지 않은 카드만 다시 보내십시오."},
        {record(1, 1), "Card 1 of this job came out before the restart: send only the rest again.",
         "재시작 전에 이 작업의 카드 1이(가) 나왔습니다. 나오지 않은 카드만 다시 보내십시오."},
        // Sent but not proven out: named as in doubt, never as out.
        {record(3, 2),
         "Cards 1 to 2 of this job came out before the restart; card 3 may have (look at the cards): send only the "
         "rest again.",
         "재시작 전에 이 작업의 카드 1~2이(가) 나왔습니다; 카드 3은(는) 나왔을 수 있습니다(카드를 확인하십시오). "
         "나오지 않은 카드만 다시 보내십시오."},
        {record(2, 0),
         "No card of this job is known to have come out before the restart; cards 1 to 2 may have (look at the "
         "cards): send only the rest again.",
         "재시작 전에 이 작업의 카드가 나왔는지 확인되지 않았습니다; 카드 1~2은(는) 나왔을 수 있습니다(카드를 "
         "확인하십시오). 나오지 않은 카드만 다시 보내십시오."},
        {record(0, 0), "No card of this job came out before the restart: send it again.",
         "재시작 전에 이 작업의 카드는 나오지 않았습니다. 작업을 다시 보내십시오."},
        {std::nullopt,
         "Which cards of this job came out before the restart is not known: look at the cards before you send it "
         "again.",
         "재시작 전에 이 작업의 어느 카드가 나왔는지 알 수 없습니다. 다시 보내기 전에 카드를 확인하십시오."},
    };
    for (const auto& c : cases) {
        // The second argument selects the Korean text instead of the English.
        EXPECT_EQ(zelvo::app::RestartMessage(c.record, false), c.english);
        EXPECT_EQ(zelvo::app::RestartMessage(c.record, true), c.korean);
    }
}

// The restart reads the ended job's saved uuid and language and its record.
TEST(RestoreState, PreparedMessagesComeFromTheJobsOwnRecord)
{
    TempDir dir;
    // spool receives the saved attribute files and records the JobRecords files.
    const std::string spool = (dir.path() / "spool").string(), records = (dir.path() / "jobs").string();
    std::filesystem::create_directories(spool);
    std::filesystem::create_directories(records);
    // Saves a job's request language and job-uuid, which PrepareRestore compares against the job's
    // record.
    const auto saveAttrs = [&](int job, const char* uuid, const char* lang) {
        ipp_t* attrs = ippNew();
        ippAddString(attrs, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, lang);
        ippAddString(attrs, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, uuid);
        char name[64];
        // Printer and job are zero-padded into the name: printer 4, job 7 gives
        // /p00004j000000007-r.ipp.
        std::snprintf(name, sizeof name, "/p%05dj%09d-r.ipp", 4, job);
        const int fd = ::open((spool + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ippWriteFile(fd, attrs);
        ::close(fd);
        ippDelete(attrs);
    };
    saveAttrs(7, "urn:uuid:seven", "en");
    saveAttrs(8, "urn:uuid:eight", "ko-kr");
    saveAttrs(9, "urn:uuid:nine", "en");
    // Records are keyed by printer and job, 'p4-j7' for printer 4 job 7, and carry the uuid of the
    // job they describe.
    const zelvo::JobRecords kept(records);
    zelvo::JobRecord r;
    r.uuid = "urn:uuid:seven";
    r.sent = r.out = 2;
    ASSERT_TRUE(kept.Save("p4-j7", r));
    r.uuid = "urn:uuid:eight";
    r.sent = 1;
    r.out = 0;
    ASSERT_TRUE(kept.Save("p4-j8", r));
    // A record of another job that had the same number.
    r.uuid = "urn:uuid:older";
    // This record's uuid, urn:uuid:older, differs from job 9's saved urn:uuid:nine.
    ASSERT_TRUE(kept.Save("p4-j9", r));
    // Job 10 never started: it has nothing to say.
    const std::string jobs = R"(Job format="image/pwg-raster" id="7" name="r" state="5" username="u"
Job format="image/urf" id="8" name="r" state="5" username="u"
Job format="image/pwg-raster" id="9" name="r" state="5" username="u"
Job filename="/gone/a.png" id="10" name="a" state="3" username="u")";
    const std::string state = dir.Write("state", InPrinter(jobs)).string();

    zelvo::app::Restored restored;
    std::string why;
    // PrepareRestore reads the state file, the saved attributes in spool and the records, and
    // fills restored; a false return comes with a reason in why.
    ASSERT_TRUE(zelvo::app::PrepareRestore(state, spool, records, restored, why)) << why;
    // Messages exist for jobs 7, 8 and 9 only; job 10 gets none.
    ASSERT_EQ(restored.messages.size(), 3u);
    EXPECT_EQ((restored.messages[{4, 7}]),
              "Cards 1 to 2 of this job came out before the restart: send only the rest again.");
    // Job 8 was sent in ko-kr, so its message is Korean: one card sent, none proven out.
    EXPECT_EQ((restored.messages[{4, 8}]),
              "재시작 전에 이 작업의 카드가 나왔는지 확인되지 않았습니다; 카드 1은(는) 나왔을 수 있습니다(카드를 "
              "확인하십시오). 나오지 않은 카드만 다시 보내십시오.");
    // Job 9's record is set aside for its mismatched uuid, so the job gets the message used when
    // no record exists.
    const std::string& other = restored.messages[{4, 9}];
    EXPECT_TRUE(other.starts_with("Which cards of this job came out")) << other;
    // Every job here ends on load: 7 to 9 were printing with nothing spooled, and job 10's file
    // under /gone/ does not exist, so none is left to resume.
    EXPECT_TRUE(restored.active.empty());
}

}  // namespace
