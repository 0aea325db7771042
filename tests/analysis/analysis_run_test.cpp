// The analysis run end to end: the typical request on fixture backups in every index
// layout, the messenger re-use window, cancelling, and bad backups.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>

#include "analysis/AnalysisRun.h"
#include "db/StopToken.h"
#include "apple/LangFixture.h"
#include "export/RowWriters.h"
#include "records/MessageRecords.h"
#include "demo/AddressBookMaker.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"
#include "demo/SmsDbMaker.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;
using quillmar::testsupport::writeText;
using Msg = RecordingMessageTarget::Message;

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of a folder with its size and SHA-256, and every folder name.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (!e.is_regular_file()) {
            out[rel] = "dir";
            continue;
        }
        const std::string bytes = readAll(e.path());
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
        out[rel] = std::to_string(bytes.size()) + ":" + std::string(reinterpret_cast<char*>(md), len);
    }
    return out;
}

int lastPage(const RecordingMessageTarget& t) {
    int page = 0;
    for (const auto& m : t.messages())
        if (m.msg == WM_SHOW_PAGE) page = static_cast<int>(m.wParam);
    return page;
}

class AnalysisRunTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        CTencentAccounts::setAccountDiscovery({});
        ScratchTest::TearDown();
    }

    // Analyses the messages of a backup and exports them; returns the CSV bytes.
    std::string analyseAndExport(const fs::path& backup, const std::string& exportName,
                                 RecordingMessageTarget& target) {
        AnalysisView view(target);
        EXPECT_EQ(StartAnalysis(view, backup.string(), CategoryId::ShortMessage), 1);
        view.wait();
        EXPECT_EQ(lastPage(target), kPageResults);
        ExportRequest req;
        req.category = CategoryId::ShortMessage;
        req.root = dir / exportName;
        req.deviceName = L"Lin's iPhone";
        req.source = backup;
        req.date = "2024-03-10";
        req.writer = [&view](ExportJob& job) { WriteMessageRows(job, view.records, nullptr); };
        const ExportOutcome out = RunExport(req);
        EXPECT_TRUE(out.ok) << out.error;
        EXPECT_TRUE(fs::exists(out.files.htmlFile));
        return readAll(out.files.csvFile);
    }
};

TEST_F(AnalysisRunTest, TypicalRequestGivesTheSameCsvInEveryLayout) {
    std::map<std::string, std::string> csv;
    for (auto [name, layout] : {std::pair{"manifestdb", Layout::ManifestDb},
                                std::pair{"mbdb", Layout::Mbdb}, std::pair{"loose", Layout::Loose}}) {
        const fs::path backup = writeDemoBackup(dir / name, layout);
        const auto before = snapshot(backup);
        RecordingMessageTarget target;
        csv[name] = analyseAndExport(backup, std::string("out-") + name, target);
        EXPECT_EQ(snapshot(backup), before) << name << ": the backup folder changed";
        // Progress: 10 when the address book and again when sms.db is located; then page 2.
        const auto messages = target.messages();
        ASSERT_GE(messages.size(), 3u) << name;
        EXPECT_EQ(messages[0], (Msg{WM_ANALYSIS_PROGRESS, 0, 10}));
        EXPECT_EQ(messages.back(), (Msg{WM_SHOW_PAGE, kPageResults, 0}));
    }
    EXPECT_EQ(csv["mbdb"], csv["manifestdb"]);
    EXPECT_EQ(csv["loose"], csv["manifestdb"]);

    const std::string& text = csv["manifestdb"];
    EXPECT_EQ(text.rfind("Name,Time,Type,Content\r\n", 0), 0u);
    // Deleted conversations first; the fully deleted one is named after its handle number.
    EXPECT_NE(text.find("\"未知号码_7\",2024-03-08 09:00:00 ,Received,\"上次借你的书什么时候还？\"\r\n"),
              std::string::npos)
        << text;
    // "+86" numbers named from the address book (groups separated by no-break spaces).
    EXPECT_NE(text.find("\"娜娜\",2024-03-03 09:15:00 ,Received,\"早上七点在地铁站见，带点水和零食。\"\r\n"),
              std::string::npos);
    EXPECT_LT(text.find("\"未知号码_7\""), text.find("\"王芳\""));
    EXPECT_NE(text.find("\"10086\",2024-03-07 09:00:00 ,Received,"), std::string::npos);
}

TEST_F(AnalysisRunTest, AddressBookMissingFromIndexOrFolder) {
    writeDemoDatabases(dir / "db");
    // An index without the address book: messages load, named by their peers' addresses.
    BackupBuilder indexed(dir / "indexed", Layout::ManifestDb);
    indexed.addFile("HomeDomain", kSmsDbRelativePath, dir / "db" / "sms.db");
    indexed.write();
    RecordingMessageTarget t1;
    AnalysisView view(t1);
    ASSERT_EQ(StartAnalysis(view, (dir / "indexed").string(), CategoryId::ShortMessage), 1);
    view.wait();
    EXPECT_EQ(lastPage(t1), kPageResults);
    ASSERT_FALSE(view.records.empty());
    bool sawPeer = false;
    for (const BaseItem* c : view.records)
        sawPeer |= static_cast<const DBITEM_MsgFriend*>(c)->displayName == L"+8613800138000";
    EXPECT_TRUE(sawPeer);

    // A loose folder without it: the messages load unnamed there too.
    fs::create_directories(dir / "loose" / "Library" / "SMS");
    fs::copy_file(dir / "db" / "sms.db", dir / "loose" / "Library" / "SMS" / "sms.db");
    RecordingMessageTarget t2;
    AnalysisView loose(t2);
    ASSERT_EQ(StartAnalysis(loose, (dir / "loose").string(), CategoryId::ShortMessage), 1);
    loose.wait();
    EXPECT_EQ(lastPage(t2), kPageResults);
    ASSERT_EQ(loose.records.size(), view.records.size());
    for (size_t i = 0; i < view.records.size(); ++i)
        EXPECT_EQ(loose.records[i]->title(), view.records[i]->title()) << i;
}

TEST_F(AnalysisRunTest, BadBackups) {
    // A Manifest.db that is not a database, and a folder that does not exist.
    writeText(dir / "broken" / "Manifest.db", std::string(4096, 'x'));
    for (const fs::path& p : {dir / "broken", dir / "absent"}) {
        RecordingMessageTarget t;
        AnalysisView view(t);
        EXPECT_EQ(StartAnalysis(view, p.string(), CategoryId::ShortMessage), 0);
        EXPECT_EQ(view.errorText, L"No backup was found in this folder.");
        EXPECT_FALSE(view.running());
        EXPECT_TRUE(t.messages().empty());
    }
    // A backup without sms.db, and one whose sms.db is not a database.
    writeDemoDatabases(dir / "db");
    BackupBuilder noSms(dir / "nosms", Layout::ManifestDb);
    noSms.addFile("HomeDomain", kAddressBookRelativePath, dir / "db" / "AddressBook.sqlitedb");
    noSms.write();
    BackupBuilder junk(dir / "junk", Layout::ManifestDb);
    junk.addFile("HomeDomain", kAddressBookRelativePath, dir / "db" / "AddressBook.sqlitedb");
    junk.addFile("HomeDomain", kSmsDbRelativePath, std::string_view(std::string(10000, '\x07')));
    junk.write();
    for (const char* name : {"nosms", "junk"}) {
        RecordingMessageTarget t;
        AnalysisView view(t);
        ASSERT_EQ(StartAnalysis(view, (dir / name).string(), CategoryId::ShortMessage), 1);
        view.wait();
        EXPECT_EQ(lastPage(t), kPageNothingFound) << name;
        ASSERT_NE(view.result, nullptr);
        ASSERT_EQ(view.result->problems.size(), 1u) << name;
        EXPECT_NE(view.result->problems[0].find("sms.db"), std::string::npos);
    }
}

TEST_F(AnalysisRunTest, MessengerResultIsReusedWithinAnHour) {
    std::atomic<int> scans{0};
    CTencentAccounts::setAccountDiscovery([&scans](CTencentAccounts& h, CFileListDB&, CategoryId) {
        ++scans;
        h.wxAccounts.clear();
        h.wxAccounts.push_back(std::make_unique<FriendItem>());
        return true;
    });
    const fs::path backup = writeDemoBackup(dir / "backup");
    RecordingMessageTarget t;
    AnalysisView view(t);
    std::int64_t now = 1700000000;
    view.clock = [&now] { return now; };

    struct Step {
        std::int64_t advance;
        int scansAfter;
    };
    // 10 minutes later: re-used; 61 minutes after the scan: scanned again; a clock set back
    // (now before the scan): re-used.
    for (const Step& s : {Step{0, 1}, Step{600, 1}, Step{3060, 2}, Step{-7200, 2}}) {
        now += s.advance;
        const size_t before = t.messages().size();
        ASSERT_EQ(StartAnalysis(view, backup.string(), CategoryId::WxChatRecord), 1);
        view.wait();
        EXPECT_EQ(scans.load(), s.scansAfter) << s.advance;
        const auto messages = t.messages();
        ASSERT_GT(messages.size(), before);
        EXPECT_EQ(messages.back(), (Msg{WM_SHOW_PAGE, kPageResults, 0}));
    }
    // Another backup never re-uses the holder.
    const fs::path other = writeDemoBackup(dir / "other");
    ASSERT_EQ(StartAnalysis(view, other.string(), CategoryId::WxChatRecord), 1);
    view.wait();
    EXPECT_EQ(scans.load(), 3);
}

TEST_F(AnalysisRunTest, NoMessengerReaderMeansNothingFound) {
    const fs::path backup = writeDemoBackup(dir / "backup");
    for (CategoryId c : {CategoryId::QQChatRecord, CategoryId::Calendar, CategoryId::Photo}) {
        RecordingMessageTarget t;
        AnalysisView view(t);
        ASSERT_EQ(StartAnalysis(view, backup.string(), c), 1);
        view.wait();
        EXPECT_EQ(lastPage(t), kPageNothingFound) << toIndex(c);
    }
}

TEST_F(AnalysisRunTest, CancelStopsAndDiscardsTheRun) {
    const fs::path backup = writeDemoBackup(dir / "backup");
    RecordingMessageTarget t;
    AnalysisView view(t);
    CancelAnalysis(view);  // nothing running: nothing happens
    // A discovery that waits for the stop request stands for a long scan.
    std::atomic<bool> entered{false};
    CTencentAccounts::setAccountDiscovery([&entered](CTencentAccounts&, CFileListDB&, CategoryId) {
        entered = true;
        const std::stop_token st = currentStopToken();
        while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    });
    ASSERT_EQ(StartAnalysis(view, backup.string(), CategoryId::WxAddr), 1);
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(view.running());
    CancelAnalysis(view);
    EXPECT_FALSE(view.running());
    EXPECT_EQ(view.fileIndex, nullptr);
    EXPECT_EQ(view.messengers, nullptr);

    // A new run on the same view works normally afterwards.
    RecordingMessageTarget t2;
    ASSERT_EQ(StartAnalysis(view, backup.string(), CategoryId::AddrBook), 1);
    view.wait();
    EXPECT_FALSE(view.records.empty());
}

TEST_F(AnalysisRunTest, AFinishedRunIsNotCancelled) {
    std::atomic<int> scans{0};
    CTencentAccounts::setAccountDiscovery([&scans](CTencentAccounts& h, CFileListDB&, CategoryId) {
        ++scans;
        h.wxAccounts.clear();
        h.wxAccounts.push_back(std::make_unique<FriendItem>());
        return true;
    });
    const fs::path backup = writeDemoBackup(dir / "backup");
    RecordingMessageTarget t;
    AnalysisView view(t);
    // The desktop program cancels before every start: a finished messenger load is still
    // re-used within the hour.
    for (int run = 0; run < 2; ++run) {
        CancelAnalysis(view);
        ASSERT_EQ(StartAnalysis(view, backup.string(), CategoryId::WxChatRecord), 1);
        view.wait();
    }
    EXPECT_EQ(scans.load(), 1);
    CTencentAccounts::setAccountDiscovery({});

    // A finished category run keeps its records and extractors through a cancel.
    ASSERT_EQ(StartAnalysis(view, backup.string(), CategoryId::ShortMessage), 1);
    while (view.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CancelAnalysis(view);
    ASSERT_NE(view.result, nullptr);
    EXPECT_FALSE(view.records.empty());
    ASSERT_EQ(view.result->extractors.size(), 2u);  // the address book, then the messages
    EXPECT_EQ(view.result->records(), &view.result->extractors.back()->records());
}

}  // namespace
