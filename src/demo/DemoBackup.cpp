/*
 * Builds the demo backup. The address book and SMS databases are written into a temporary staging
 * folder and handed to a BackupBuilder under their phone paths. The call, calendar, browser,
 * notes, WhatsApp, camera roll and WeChat helpers then add their files, and the builder writes the
 * backup. The DemoPhone value chooses the table shapes, the device fields and, for the newer
 * phone, extra SMS deletion cases. Times in this file are nanoseconds since 2001, and the staging
 * folder is removed after a successful write and when a helper or the final write throws.
 */
#include "demo/DemoBackup.h"
#include "demo/DemoWeChat.h"

#include "demo/DemoNotesWhatsApp.h"

#include <random>
#include <string>
#include <vector>

#include "demo/AddressBookMaker.h"
#include "demo/BackupEncryptor.h"
#include "demo/DemoCameraRoll.h"
#include "demo/SmsDbMaker.h"

namespace quillmar::demo {

namespace {

// Nanoseconds per second; at() turns its seconds into nanoseconds with it.
constexpr std::int64_t kNanos = 1000000000;
// 2024-03-01 09:00:00 UTC in seconds since 2001.
constexpr std::int64_t kDay0 = 730976400;

// The LL suffixes keep the products in 64 bits; at(0, 5) is (730976400 + 300) * 1000000000 =
// 730976700000000000, well inside the int64 range.
std::int64_t at(int day, int minute) { return (kDay0 + day * 86400LL + minute * 60LL) * kNanos; }

// Adds eight contacts in one transaction and commits it; the two deletions run only after the
// commit, outside the transaction.
void writeAddressBook(const std::filesystem::path& file, DemoPhone phone) {
    AddressBookMaker ab(file, phone == DemoPhone::Ios17 ? AddressBookShape::Current : AddressBookShape::Legacy);
    ab.begin();
    AbContact zhang;
    zhang.first = "伟";
    zhang.last = "张";
    zhang.phones = {"13800138000", "010 6552 9988"};
    zhang.emails = {"zhang.wei@example.cn"};
    zhang.jobTitle = "产品经理";
    zhang.street = "朝阳区建国路88号";
    zhang.city = "北京";
    zhang.country = "中国";
    ab.addContact(zhang);

    AbContact li;
    li.first = "娜";
    li.last = "李";
    li.nickname = "娜娜";
    li.phones = {"139\u00A01234\u00A05678"};  // groups separated by no-break spaces
    ab.addContact(li);

    AbContact emily;
    emily.first = "Emily";
    emily.last = "Carter";
    emily.nickname = "Emily Carter";
    emily.phones = {"+1 (415) 555-0142"};
    emily.emails = {"emily.carter@example.com"};
    emily.url = "https://emilycarter.example.com";
    emily.jobTitle = "Architect";
    ab.addContact(emily);

    AbContact wang;
    wang.first = "芳";
    wang.last = "王";
    wang.phones = {"13700001111"};
    wang.note = "大学同学";
    ab.addContact(wang);

    AbContact daniel;
    daniel.first = "Daniel";
    daniel.last = "Okafor";
    daniel.phones = {"+44 20 7946 0018"};
    daniel.emails = {"d.okafor@example.co.uk"};
    ab.addContact(daniel);

    // A contact with only a nickname and a number, no first or last name.
    AbContact plumber;
    plumber.nickname = "Plumber";
    plumber.phones = {"+1 (415) 555-0190"};
    ab.addContact(plumber);

    // Two contacts the owner deleted: their rows stay in the file's free space.
    AbContact chen;
    chen.first = "静";
    chen.last = "陈";
    chen.phones = {"13611112222"};
    chen.note = "旧同事";
    const std::int64_t chenId = ab.addContact(chen);
    AbContact mark;
    mark.first = "Mark";
    mark.last = "Hughes";
    mark.phones = {"+1 (212) 555-0175"};
    mark.emails = {"mark.hughes@example.com"};
    const std::int64_t markId = ab.addContact(mark);
    ab.commit();
    ab.deleteContact(chenId);
    ab.deleteContact(markId);
    ab.close();
}

// One scripted message: day and minute feed at(), sent marks the owner as author, and deleted
// queues the row for deletion after the commit.
struct Line {
    int day, minute;
    bool sent;
    const char* text;
    bool deleted;
};

void writeSms(const std::filesystem::path& file, DemoPhone phone) {
    const bool ios17 = phone == DemoPhone::Ios17;
    SmsDbMaker sms(file, ios17 ? SmsShape::Ios17 : SmsShape::Ios11);
    sms.begin();
    std::vector<std::int64_t> toDelete;
    // iOS 17: the first deleted message of a conversation still in "Recently Deleted".
    std::vector<std::int64_t> recentlyDeleted;
    // Counts messages across all conversations, so on the iOS 17 shape the 2nd, 4th, 6th… message
    // written keeps its text only in attributedBody (written is 1, 3, 5… before the increment).
    int written = 0;
    // Adds one handle and its lines, returns the handle id, and sorts each deleted line into
    // recentlyDeleted or toDelete.
    auto conversation = [&](const std::string& id, const std::string& service,
                            const std::vector<Line>& lines) {
        const std::int64_t handle = sms.addHandle(id, "", service);
        for (const Line& l : lines) {
            SmsMessage m;
            m.handleId = handle;
            m.text = std::string(l.text);
            m.date = at(l.day, l.minute);
            m.isSent = l.sent;
            m.service = service;
            m.account = service == "iMessage" ? "e:owner@example.com" : "p:+8613912345678";
            m.textOnlyInAttributedBody = ios17 && written++ % 2 == 1;
            const std::int64_t rowid = sms.addMessage(m);
            if (!l.deleted) continue;
            // Only on iOS 17, only for SMS, never for the fully deleted conversation and only
            // while fewer than two are queued. Traced: the deleted line of the first conversation
            // and the first deleted line of the second go to Recently Deleted; every other deleted
            // line goes to toDelete, and on iOS 11 all of them do.
            const bool recent = ios17 && service == "SMS" && id != "+8613611112222" &&
                                (recentlyDeleted.empty() || recentlyDeleted.size() < 2);
            (recent ? recentlyDeleted : toDelete).push_back(rowid);
        }
        return handle;
    };

    // The handle is kept so that the overwritten message below can join this conversation.
    const std::int64_t zhang = conversation("+8613800138000", "SMS",
                 {{0, 0, false, "明天上午十点开会，别忘了带上季度报告。", false},
                  {0, 3, true, "好的，我会准时到。", false},
                  {0, 5, false, "会议室改到三楼了。", true},
                  {1, 30, true, "报告已经发到你邮箱了，请查收。", false}});
    conversation("+8613912345678", "SMS",
                 {{2, 10, false, "周末一起去爬山吗？", false},
                  {2, 12, true, "好呀，几点出发？", false},
                  {2, 15, false, "早上七点在地铁站见，带点水和零食。", true},
                  {2, 16, true, "没问题，到时候见！", true}});
    conversation("emily.carter@example.com", "iMessage",
                 {{3, 0, false, "Are we still on for dinner on Friday?", false},
                  {3, 4, true, "Yes! 7pm at the Italian place, I booked a table.", false},
                  {3, 6, false, "Perfect. Can you send me the address again?", false},
                  {3, 7, true, "1200 Market Street, second floor.", true}});
    conversation("+8613700001111", "SMS",
                 {{4, 0, false, "生日快乐！祝你天天开心。", false},
                  {4, 2, true, "谢谢芳芳！", false}});
    conversation("+442079460018", "SMS",
                 {{5, 0, false, "Your parcel will arrive tomorrow between 9 and 12.", false},
                  {5, 1, true, "Thanks Daniel, I'll be home.", false}});
    conversation("10086", "SMS",
                 {{6, 0, false, "【中国移动】您本月流量已使用80%，详情请回复CXLL查询。", false}});
    // A conversation the owner deleted completely: its handle row went with it.
    const std::int64_t gone =
        conversation("+8613611112222", "SMS",
                     {{7, 0, false, "上次借你的书什么时候还？", true},
                      {7, 9, true, "下周一带给你，抱歉拖了这么久。", true}});
    // Stays 0 on iOS 11, where the overwrite step is skipped.
    std::int64_t overwritten = 0;
    if (ios17) {
        // Deleted below with its bytes overwritten: only its key's gap tells it existed.
        SmsMessage m;
        m.handleId = zhang;
        m.text = std::string("这条短信的内容已经被覆盖了。");
        m.date = at(8, 0);
        m.account = "p:+8613912345678";
        overwritten = sms.addMessage(m);
    }
    sms.commit();
    if (ios17) sms.deleteMessage(overwritten, true);  // first: the rebuild keeps later deletions
    // Plain deletions follow the overwrite, then the moves into Recently Deleted.
    for (std::int64_t rowid : toDelete) sms.deleteMessage(rowid);
    // The deletion time at(9, 0) is later than every message date, which lie on days 0 to 8.
    for (std::int64_t rowid : recentlyDeleted) sms.moveToRecentlyDeleted(rowid, at(9, 0));
    // The handle is removed after its two messages were queued and deleted above.
    sms.deleteHandle(gone);
    sms.close();
}

}  // namespace

// Creates the folder, then writes the address book and sms.db with the shapes chosen by phone.
void writeDemoDatabases(const std::filesystem::path& folder, DemoPhone phone) {
    std::filesystem::create_directories(folder);
    writeAddressBook(folder / "AddressBook.sqlitedb", phone);
    writeSms(folder / "sms.db", phone);
}

std::filesystem::path writeDemoBackup(const std::filesystem::path& folder, Layout layout, DemoPhone phone,
                                      const BackupEncryption* encryption) {
    std::filesystem::create_directories(folder);
    // Stage the databases beside the backup, never inside it.
    std::random_device rd;
    // The random_device suffix makes the staging folder's name vary from run to run.
    const std::filesystem::path staging = std::filesystem::temp_directory_path() /
                                          ("quillmar-demo-staging-" + std::to_string(rd()));
    writeDemoDatabases(staging, phone);
    BackupInfo info;
    info.deviceName = "Lin's iPhone";
    // Each device field is picked from the same phone value, so model, version and build match one
    // another.
    info.productType = phone == DemoPhone::Ios17 ? "iPhone15,2" : "iPhone10,3";
    info.productVersion = phone == DemoPhone::Ios17 ? "17.4" : "11.4";
    info.buildVersion = phone == DemoPhone::Ios17 ? "21E219" : "15F79";
    info.phoneNumber = "+86 139 1234 5678";
    info.lastBackupDate = 1710000000;
    BackupBuilder builder(folder, layout);
    builder.setInfo(info);
    // encrypt is called only when a pointer is given; with null the backup is left unencrypted.
    if (encryption) builder.encrypt(*encryption);
    // The paths come from the header constants; the address book gets an earlier modification time
    // than sms.db.
    builder.addFile("HomeDomain", kAddressBookRelativePath, staging / "AddressBook.sqlitedb",
                    1709900000);
    builder.addFile("HomeDomain", kSmsDbRelativePath, staging / "sms.db", 1709990000);
    try {
        addDemoAppleData(builder, staging);
        addDemoNotesAndWhatsApp(builder, staging);
        addDemoCameraRoll(builder, staging);
        addDemoWeChat(builder, staging);
        builder.write();
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        throw;
    }
    // The same removal on success; its errors are ignored.
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    // Returns the folder it was given.
    return folder;
}

}  // namespace quillmar::demo
