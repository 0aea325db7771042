// Messages: live rows of the join, carved deleted rows, duplicate keys, conversations
// named from the address book, ordering, the unknown-peer name and the CSV rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "apple/AddressBookDB.h"
#include "apple/LangFixture.h"
#include "apple/MessageDB.h"
#include "export/RowWriters.h"
#include "records/TextConv.h"
#include "records/TimeText.h"
#include "demo/AddressBookMaker.h"
#include "demo/SmsDbMaker.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

constexpr std::int64_t kNs = 1000000000;

const DBITEM_MsgFriend& conv(const CMessageDB& db, size_t i) {
    return *static_cast<const DBITEM_MsgFriend*>(db.conversations.at(i));
}
const DBITEM_Message& msg(const DBITEM_MsgFriend& c, size_t i) {
    return *static_cast<const DBITEM_Message*>(c.members.at(i));
}
const DBITEM_MsgFriend* byPeer(const CMessageDB& db, const std::wstring& peer) {
    for (const BaseItem* c : db.conversations)
        if (static_cast<const DBITEM_MsgFriend*>(c)->peerId == peer)
            return static_cast<const DBITEM_MsgFriend*>(c);
    return nullptr;
}

SmsMessage message(std::int64_t handle, const std::string& text, std::int64_t date, bool sent = false) {
    SmsMessage m;
    m.handleId = handle;
    m.text = text;
    m.date = date;
    m.isSent = sent;
    return m;
}

class MessagesTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        const auto abFile = dir / "AddressBook.sqlitedb";
        AddressBookMaker ab(abFile, AddressBookShape::Legacy);
        AbContact zhang;
        zhang.first = "伟";
        zhang.last = "张";
        zhang.phones = {"13800000000"};
        ab.addContact(zhang);
        ab.close();
        ASSERT_EQ(book.Open(abFile.string(), 0), 1);
    }

    // Conversations: 张伟 (10 live, 1 deleted), a live-only iMessage peer, a peer with two
    // identical deleted messages, three idle peers and handle 7, deleted with its messages.
    std::filesystem::path makeSms(SmsShape shape) {
        const auto file = dir / "sms.db";
        SmsDbMaker sms(file, shape);
        sms.begin();
        const auto zhang = sms.addHandle("+8613800000000");
        const auto friendly = sms.addHandle("friend@example.com", "", "iMessage");
        const auto twice = sms.addHandle("+15550003");
        for (int i = 0; i < 3; ++i) sms.addHandle("+1555000" + std::to_string(4 + i));
        const auto seven = sms.addHandle("+15550007");
        EXPECT_EQ(seven, 7);
        for (int i = 0; i < 10; ++i)
            sms.addMessage(message(zhang, "第" + std::to_string(i) + "条消息", (700000000 + i * 60) * kNs, i % 2));
        const auto gone = sms.addMessage(message(zhang, "这条被删除了", (700000000 + 30) * kNs));
        sms.addMessage(message(friendly, "Happy new year, see you soon", 600000000000000000));
        const auto dupA = sms.addMessage(message(twice, "same words", 700001000 * kNs));
        const auto dupB = sms.addMessage(message(twice, "same words", 700001000 * kNs));
        sms.addMessage(message(twice, "still here", 700002000 * kNs, true));
        const auto s1 = sms.addMessage(message(seven, "who is this?", 700003000 * kNs));
        const auto s2 = sms.addMessage(message(seven, "wrong number, sorry", 700003100 * kNs, true));
        sms.commit();
        for (auto rowid : {gone, dupA, dupB, s1, s2}) sms.deleteMessage(rowid);
        sms.deleteHandle(seven);
        sms.close();
        return file;
    }

    CAddressBookDB book;
};

TEST_F(MessagesTest, LiveAndDeletedMessagesInConversations) {
    CMessageDB db(nullptr, &book);
    ASSERT_EQ(db.Open(makeSms(SmsShape::Ios11).string(), 0), 1);
    EXPECT_EQ(db.expectedCells, 60);
    EXPECT_TRUE(db.problems.empty());
    ASSERT_EQ(db.conversations.size(), 4u);

    // Conversations with deleted messages stand first, then the others in order.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(conv(db, i).deleted, 1) << i;
    EXPECT_EQ(conv(db, 3).peerId, L"friend@example.com");
    EXPECT_EQ(conv(db, 3).displayName, L"friend@example.com");  // no contact: the address

    // Named through the address book with "+86" ignored; the carved message leads, every
    // live message appears once (their carved copies are dropped), in table order.
    const auto* zhang = byPeer(db, L"+8613800000000");
    ASSERT_NE(zhang, nullptr);
    EXPECT_EQ(zhang->displayName, L"张伟");
    EXPECT_EQ(zhang->deletedCount, 1);
    ASSERT_EQ(zhang->members.size(), 11u);
    EXPECT_EQ(msg(*zhang, 0).text, L"这条被删除了");
    EXPECT_EQ(msg(*zhang, 0).deleted, 1);
    EXPECT_EQ(msg(*zhang, 0).uncanonicalized_id, L"+8613800000000");
    EXPECT_EQ(msg(*zhang, 0).time, 700000030.0 + 978307200.0);
    for (size_t i = 1; i < 11; ++i) {
        EXPECT_EQ(msg(*zhang, i).text, L"第" + std::to_wstring(i - 1) + L"条消息");
        EXPECT_EQ(msg(*zhang, i).deleted, 0);
        EXPECT_EQ(msg(*zhang, i).is_sent, static_cast<int>((i - 1) % 2));
        EXPECT_EQ(msg(*zhang, i).sentByLocalOwner(), (i - 1) % 2 == 1);
    }
    EXPECT_EQ(msg(*zhang, 1).senderGroup(), zhang);

    // Two deleted rows with the same date, handle and text: one message.
    const auto* twice = byPeer(db, L"+15550003");
    ASSERT_NE(twice, nullptr);
    ASSERT_EQ(twice->members.size(), 2u);
    EXPECT_EQ(msg(*twice, 0).text, L"same words");
    EXPECT_EQ(twice->deletedCount, 1);

    // The handle row is gone: the peer is named after the handle number.
    const auto* unknown = byPeer(db, L"未知号码_7");
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->members.size(), 2u);
    EXPECT_EQ(unknown->displayName, L"未知号码_7");
    for (size_t i = 0; i < 2; ++i) {
        const auto& m = msg(*unknown, i);
        EXPECT_EQ(m.deleted, 1);
        EXPECT_EQ(m.is_sent, m.text == L"wrong number, sorry" ? 1 : 0) << i;
    }
    EXPECT_NE(msg(*unknown, 0).text, msg(*unknown, 1).text);

    // Nanoseconds since 2001.
    EXPECT_EQ(msg(conv(db, 3), 0).time, 1578307200.0);
}

TEST_F(MessagesTest, CurrentPhonesWithSixColumnHandlesKeepDeletedMessages) {
    CMessageDB db(nullptr, &book);
    ASSERT_EQ(db.Open(makeSms(SmsShape::Current).string(), 0), 1);
    EXPECT_EQ(db.expectedCells, 74);
    const auto* zhang = byPeer(db, L"+8613800000000");
    ASSERT_NE(zhang, nullptr);
    ASSERT_EQ(zhang->members.size(), 11u);
    EXPECT_EQ(msg(*zhang, 0).text, L"这条被删除了");
    EXPECT_NE(byPeer(db, L"未知号码_7"), nullptr);
}

TEST_F(MessagesTest, DamagedOrMissingDatabasesAreReported) {
    {
        SmsDbMaker sms(dir / "nosent.db", SmsShape::Ios11, {.withoutIsSent = true});
        const auto h = sms.addHandle("+15550001");
        sms.addMessage(message(h, "hello", 700000000 * kNs));
    }
    CMessageDB noSent(nullptr, &book);
    EXPECT_EQ(noSent.Open((dir / "nosent.db").string(), 0), 1);
    // Loading stops at the first row and says why (carving still runs on the file).
    ASSERT_EQ(noSent.problems.size(), 1u);
    EXPECT_NE(noSent.problems[0].text.find("is_sent"), std::string::npos);

    quillmar::testsupport::writeText(dir / "junk.db", std::string(8192, 'j'));
    CMessageDB junk(nullptr, nullptr);
    junk.Open((dir / "junk.db").string(), 0);
    EXPECT_TRUE(junk.conversations.empty());
    EXPECT_FALSE(junk.problems.empty());

    CMessageDB missing(nullptr, nullptr);
    EXPECT_EQ(missing.Open((dir / "none.db").string(), 0), 0);
}

TEST_F(MessagesTest, CsvRowsPerMessage) {
    CMessageDB db(nullptr, &book);
    ASSERT_EQ(db.Open(makeSms(SmsShape::Ios11).string(), 0), 1);
    ItemList chosen{const_cast<DBITEM_MsgFriend*>(byPeer(db, L"friend@example.com")),
                    const_cast<DBITEM_MsgFriend*>(byPeer(db, L"+15550003"))};
    ExportJob job(CategoryId::ShortMessage);
    WriteMessageRows(job, chosen, nullptr);
    EXPECT_EQ(job.csvText(),
              "Name,Time,Type,Content\r\n"
              "\"friend@example.com\",2020-01-06 10:40:00 ,Received,\"Happy new year， see you soon\"\r\n"
              "\"+15550003\",2023-03-08 20:43:20 ,Received,\"same words\"\r\n"
              "\"+15550003\",2023-03-08 21:00:00 ,Sent,\"still here\"\r\n");
    EXPECT_TRUE(job.hasDeleted());
}

TEST_F(MessagesTest, ASecondOpenReadsItsFileAsAFreshExtractorWould) {
    // The two shapes put the message table's columns at other positions.
    const auto older = dir / "sms-ios11.db";
    std::filesystem::rename(makeSms(SmsShape::Ios11), older);
    const auto current = makeSms(SmsShape::Current);
    CMessageDB reused(nullptr, &book);
    ASSERT_EQ(reused.Open(older.string(), 0), 1);
    ASSERT_EQ(reused.Open(current.string(), 0), 1);
    CMessageDB fresh(nullptr, &book);
    ASSERT_EQ(fresh.Open(current.string(), 0), 1);

    EXPECT_EQ(reused.expectedCells, fresh.expectedCells);
    ASSERT_EQ(reused.conversations.size(), fresh.conversations.size());
    for (size_t i = 0; i < fresh.conversations.size(); ++i) {
        const auto& a = conv(reused, i);
        const auto& b = conv(fresh, i);
        EXPECT_EQ(a.displayName, b.displayName);
        ASSERT_EQ(a.members.size(), b.members.size());
        for (size_t j = 0; j < b.members.size(); ++j) {
            EXPECT_EQ(msg(a, j).text, msg(b, j).text);
            EXPECT_EQ(msg(a, j).is_sent, msg(b, j).is_sent);
            EXPECT_EQ(msg(a, j).time, msg(b, j).time);
            EXPECT_EQ(msg(a, j).deleted, msg(b, j).deleted);
        }
    }
}

// A phone of iOS 17: texts only in attributedBody, an edited and an unsent message, two
// messages in "Recently Deleted" (one whose row lost its text: its saved part tells it),
// one deleted message carved back and two whose bytes were overwritten.
TEST_F(MessagesTest, CurrentPhonesTextsRecentlyDeletedAndWhatIsGone) {
    const auto file = dir / "sms17.db";
    const std::int64_t base = 700000000;
    std::int64_t kept = 0, recent = 0, recentNoText = 0;
    {
        SmsDbMaker sms(file, SmsShape::Ios17);
        const auto zhang = sms.addHandle("+8613800000000");
        auto add = [&](const std::string& text, std::int64_t minute, bool onlyBody = true) {
            SmsMessage m = message(zhang, text, (base + minute * 60) * kNs);
            m.textOnlyInAttributedBody = onlyBody;
            return sms.addMessage(m);
        };
        add("只在 attributedBody 里", 0);
        SmsMessage edited = message(zhang, "edited text", (base + 60) * kNs, true);
        edited.dateEdited = (base + 90) * kNs;
        sms.addMessage(edited);
        const auto wiped1 = add("gone for good 1", 2);
        const auto wiped2 = add("gone for good 2", 3);
        const auto carved = add("carved back", 4, false);
        recent = add("in recently deleted", 5);
        recentNoText = add("only the part is left", 6);
        kept = add("still here", 7);
        sms.moveToRecentlyDeleted(recent, (base + 1000) * kNs);
        sms.moveToRecentlyDeleted(recentNoText, (base + 1001) * kNs, true);
        sms.deleteMessage(wiped1, true);
        sms.deleteMessage(wiped2, true);
        sms.deleteMessage(carved);
        sms.close();
    }
    CMessageDB db(nullptr, &book);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    EXPECT_EQ(db.expectedCells, SmsDbMaker::messageColumnCount(SmsShape::Ios17));
    EXPECT_TRUE(db.problems.empty());
    ASSERT_EQ(db.conversations.size(), 1u);
    const auto& c = conv(db, 0);
    std::map<std::wstring, const DBITEM_Message*> byText;
    for (const BaseItem* m : c.members) byText[static_cast<const DBITEM_Message*>(m)->text] = static_cast<const DBITEM_Message*>(m);

    ASSERT_TRUE(byText.count(L"只在 attributedBody 里"));
    EXPECT_EQ(byText[L"只在 attributedBody 里"]->deleted, 0);
    ASSERT_TRUE(byText.count(L"edited text"));
    EXPECT_EQ(byText[L"edited text"]->date_edited, (base + 90) * kNs);
    for (const wchar_t* gone : {L"in recently deleted", L"only the part is left"}) {
        ASSERT_TRUE(byText.count(gone)) << gone;
        EXPECT_EQ(byText[gone]->deleted, 1);
        EXPECT_GT(byText[gone]->delete_date, 0);
    }
    EXPECT_EQ(byText[L"in recently deleted"]->delete_date, normaliseTime((base + 1000) * kNs));
    ASSERT_TRUE(byText.count(L"carved back"));
    EXPECT_EQ(byText[L"carved back"]->deleted, 1);
    EXPECT_EQ(byText.count(L"gone for good 1") + byText.count(L"gone for good 2"), 0u);
    // Each message once: the recoverable ones and the older version of the row whose text
    // was dropped are not carved again.
    EXPECT_EQ(c.members.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(msg(c, i).deleted, 1) << i;  // deleted first

    // Two messages are gone: one gap between the edited message and the carved one.
    EXPECT_EQ(db.lost.count, 2);
    ASSERT_EQ(db.lost.gaps.size(), 1u);
    EXPECT_EQ(db.lost.gaps[0].size(), 3);  // the carved message's key is in the gap too
    EXPECT_EQ(db.lost.gaps[0].after, normaliseTime((base + 60) * kNs));
    EXPECT_EQ(db.lost.gaps[0].before, normaliseTime((base + 5 * 60) * kNs));
    (void)kept;
}

}  // namespace

