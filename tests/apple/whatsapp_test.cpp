// WhatsApp: messages grouped by partner (person or group; a received message is addressed
// to the phone's owner), names from the chat list, deleted messages carved and their
// copies of listed messages dropped, the order, the unknown author, the CSV rows, and
// the ChatStorage of a real iOS 15.3.1 phone and the hand-written one of the iOS 14.3
// backup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apple/LangFixture.h"
#include "apple/WhatsAppDB.h"
#include "export/RowWriters.h"
#include "records/TimeText.h"
#include "demo/ChatStorageMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

const std::string kOwner = "4915100000000@s.whatsapp.net";
const std::string kAnna = "4915111111111@s.whatsapp.net";
const std::string kBen = "4915122222222@s.whatsapp.net";
const std::string kGroup = "120363000000000001@g.us";

fs::path sharedData() {
    const char* env = std::getenv("QUILLMAR_SHARED_DATA");
    return env ? fs::path(env) : fs::path(QUILLMAR_SHARED_DATA);
}

const DBITEM_WhatsAppFriend& chat(const CWhatsAppDB& db, size_t i) {
    return *static_cast<const DBITEM_WhatsAppFriend*>(db.chats.at(i));
}
const DBITEM_WhatsApp& msg(const DBITEM_WhatsAppFriend& c, size_t i) {
    return *static_cast<const DBITEM_WhatsApp*>(c.members.at(i));
}
const DBITEM_WhatsAppFriend* byName(const CWhatsAppDB& db, const std::wstring& name) {
    for (const BaseItem* c : db.chats)
        if (static_cast<const DBITEM_WhatsAppFriend*>(c)->ChatName == name)
            return static_cast<const DBITEM_WhatsAppFriend*>(c);
    return nullptr;
}

WaMessage sent(std::int64_t session, const std::string& to, double date, std::string text) {
    WaMessage m;
    m.session = session;
    m.fromMe = true;
    m.date = date;
    m.toJid = to;
    m.text = std::move(text);
    return m;
}
WaMessage received(std::int64_t session, const std::string& from, double date, std::string text) {
    WaMessage m;
    m.session = session;
    m.date = date;
    m.fromJid = from;
    m.toJid = kOwner;
    m.text = std::move(text);
    return m;
}

class WhatsAppTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Chats: Anna (a conversation, one message of each side deleted), a group (one
    // deleted message), Ben (no chat-list entry, nothing deleted) and a received message
    // with no author stored.
    fs::path makeStorage(int laterColumns = 0) {
        const auto file = dir / "ChatStorage.sqlite";
        ChatStorageMaker m(file, laterColumns);
        m.begin();
        const auto anna = m.addSession(kAnna, "Anna");
        const auto group = m.addSession(kGroup, "Climbing, Sundays");
        m.addMessage(sent(anna, kAnna, 700000000, "Are you coming tonight?"));
        m.addMessage(received(anna, kAnna, 700000060, "Yes, at eight"));
        const auto goneA = m.addMessage(received(anna, kAnna, 700000120, "Bring the tickets, please"));
        const auto goneB = m.addMessage(sent(anna, kAnna, 700000180.5, "I will, promised"));
        m.addMessage(received(group, kGroup, 700000300, "Who drives?"));
        const auto goneG = m.addMessage(sent(group, kGroup, 700000360, "I can drive"));
        m.addMessage(received(0, kBen, 700000400, "New number, this is Ben"));
        WaMessage anonymous = received(0, "", 700000500, "who am I?");
        m.addMessage(anonymous);
        m.commit();
        m.deleteMessage(goneA);
        m.deleteMessage(goneB);
        m.deleteMessage(goneG);
        m.close();
        return file;
    }
};

TEST_F(WhatsAppTest, ChatsByPartnerWithDeletedMessagesFirst) {
    CWhatsAppDB db(nullptr);
    ASSERT_EQ(db.Open(makeStorage().string(), 0), 1);
    EXPECT_EQ(db.columnCount, ChatStorageMaker::kMessageColumns);
    EXPECT_TRUE(db.restored.shapeFits);
    EXPECT_EQ(db.restored.messages, 3);
    ASSERT_EQ(db.problems.size(), 1u);
    EXPECT_EQ(db.problems[0].text, "deleted messages restored: 3 from ZWAMESSAGE (carving code 17)");
    ASSERT_EQ(db.chats.size(), 4u);

    // Chats with deleted messages first, the latest promoted first.
    EXPECT_EQ(chat(db, 0).ChatName, L"Climbing, Sundays");
    EXPECT_EQ(chat(db, 1).ChatName, L"Anna");
    EXPECT_EQ(chat(db, 0).deleted, 1);
    EXPECT_EQ(chat(db, 2).deleted, 0);

    const DBITEM_WhatsAppFriend& anna = chat(db, 1);
    EXPECT_EQ(anna.PartnerJid, std::wstring(kAnna.begin(), kAnna.end()));
    ASSERT_EQ(anna.members.size(), 4u);
    EXPECT_EQ(anna.deletedCount, 2);
    // Carved messages first in carving order, then the live ones in table order.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(msg(anna, i).deleted, 1);
    EXPECT_EQ(msg(anna, 2).Text, L"Are you coming tonight?");
    EXPECT_EQ(msg(anna, 2).IsFromMe, 1);
    EXPECT_EQ(msg(anna, 3).Text, L"Yes, at eight");
    bool tickets = false, promised = false;
    for (size_t i = 0; i < 2; ++i) {
        tickets |= msg(anna, i).Text == L"Bring the tickets, please" && msg(anna, i).IsFromMe == 0 &&
                   msg(anna, i).time == 700000120 + kAppleEpochOffset;
        promised |= msg(anna, i).Text == L"I will, promised" && msg(anna, i).IsFromMe == 1 &&
                    msg(anna, i).time == 700000180 + kAppleEpochOffset;  // a real date is cut to its second
    }
    EXPECT_TRUE(tickets);
    EXPECT_TRUE(promised);

    // A chat the chat list lacks is named by its partner's identifier; a received message
    // without author shows the unknown-user text and still has a chat of its own.
    const auto* ben = byName(db, std::wstring(kBen.begin(), kBen.end()));
    ASSERT_NE(ben, nullptr);
    EXPECT_EQ(ben->members.size(), 1u);
    const auto& last = msg(chat(db, 3), 0);
    EXPECT_EQ(last.FromJid, L"Unknown user");
    EXPECT_EQ(last.Text, L"who am I?");
}

TEST_F(WhatsAppTest, ALaterShapeIsReadAndCarvedByColumnName) {
    // Two columns appended by a later version: carved with the shape of the table's
    // schema, the cells found by name, and the count said per shape.
    CWhatsAppDB db(nullptr);
    ASSERT_EQ(db.Open(makeStorage(2).string(), 0), 1);
    EXPECT_EQ(db.columnCount, ChatStorageMaker::kMessageColumns + 2);
    EXPECT_FALSE(db.restored.shapeFits);
    EXPECT_EQ(db.restored.messages, 3);
    const auto* anna = byName(db, L"Anna");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->deletedCount, 2);
    ASSERT_EQ(db.problems.size(), 1u);
    EXPECT_EQ(db.problems[0].text, "deleted messages restored: 3 from ZWAMESSAGE (the shape of its schema)");
}

TEST_F(WhatsAppTest, CarvedCopiesAreDroppedByTimeAndText) {
    // Rows deleted and written again (as the app does when it rewrites a message) leave
    // copies in free space: one message is listed once.
    const auto file = dir / "ChatStorage.sqlite";
    {
        ChatStorageMaker m(file);
        const auto anna = m.addSession(kAnna, "Anna");
        for (int i = 0; i < 3; ++i) {
            const auto pk = m.addMessage(received(anna, kAnna, 700000000, "same words"));
            if (i < 2) m.deleteMessage(pk);
        }
    }
    CWhatsAppDB db(nullptr);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    ASSERT_EQ(db.chats.size(), 1u);
    EXPECT_EQ(chat(db, 0).members.size(), 1u);
    EXPECT_EQ(db.restored.messages, 0);
}

TEST_F(WhatsAppTest, CsvRows) {
    CWhatsAppDB db(nullptr);
    ASSERT_EQ(db.Open(makeStorage().string(), 0), 1);
    ItemList chosen{const_cast<DBITEM_WhatsAppFriend*>(byName(db, L"Climbing, Sundays"))};
    ExportJob job(CategoryId::WhatsApp);
    WriteWhatsAppRows(job, chosen, nullptr);
    EXPECT_EQ(job.csvText(),
              "Chat,Time,Direction,Text\r\n"
              "\"Climbing, Sundays\",2023-03-08 20:32:40 ,Sent,\"I can drive\"\r\n"
              "\"Climbing, Sundays\",2023-03-08 20:31:40 ,Received,\"Who drives?\"\r\n");
    EXPECT_TRUE(job.hasDeleted());
}

TEST_F(WhatsAppTest, RealChatStorages) {
    const fs::path ios15 = sharedData() / "ios_dbs" / "whatsapp_ios15.3.1_josh" / "ChatStorage.sqlite";
    if (!fs::exists(ios15)) GTEST_SKIP() << "shared data not present: " << ios15;
    CWhatsAppDB db(nullptr);
    ASSERT_EQ(db.Open(ios15.string(), 0), 1);
    EXPECT_EQ(db.columnCount, 34);
    size_t messages = 0;
    for (const BaseItem* c : db.chats) messages += static_cast<const DBITEM_WhatsAppFriend*>(c)->members.size();
    EXPECT_EQ(messages, 32u);
    ASSERT_EQ(db.chats.size(), 5u);
    const auto* dfir = byName(db, L"This Is DFIR Two");
    ASSERT_NE(dfir, nullptr);
    EXPECT_EQ(dfir->members.size(), 22u);
    EXPECT_EQ(dfir->PartnerJid, L"19198887386@s.whatsapp.net");
    EXPECT_EQ(msg(*dfir, 1).Text, L"I’m here!");
    EXPECT_EQ(msg(*dfir, 1).IsFromMe, 1);
    EXPECT_EQ(msg(*dfir, 1).time, 704735807 + kAppleEpochOffset);

    // The iOS 14.3 backup's table was written by hand with 8 columns: read by name and
    // carved with the shape of its schema, which finds nothing deleted (its live rows are
    // not listed twice).
    const fs::path mvt = sharedData() / "mvt_ios_backup_ios14.3" / "7c" / "7c7fba66680ef796b916b067077cc246adacf01d";
    if (!fs::exists(mvt)) return;
    CWhatsAppDB small(nullptr);
    ASSERT_EQ(small.Open(mvt.string(), 0), 1);
    EXPECT_EQ(small.columnCount, 8);
    ASSERT_EQ(small.chats.size(), 2u);
    EXPECT_EQ(chat(small, 0).members.size(), 2u);  // a received and a sent message with one partner
    EXPECT_EQ(msg(chat(small, 0), 1).Text, L"Check https://example.org/news");
    EXPECT_FALSE(small.restored.shapeFits);
    EXPECT_EQ(small.restored.messages, 0);
    EXPECT_TRUE(small.problems.empty());
}

}  // namespace
