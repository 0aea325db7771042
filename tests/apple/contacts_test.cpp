// Address book: live persons with their multi-values, name fallbacks, the phone look-up,
// carved deleted persons and full-text rows, and the CSV rows.
#include <gtest/gtest.h>

#include "apple/AddressBookDB.h"
#include "apple/LangFixture.h"
#include "export/RowWriters.h"
#include "demo/AddressBookMaker.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

const DBITEM_AdrBFriend& contactAt(const CAddressBookDB& ab, size_t i) {
    return *static_cast<const DBITEM_AdrBFriend*>(ab.contacts.at(i));
}

const DBITEM_AdrBFriend* findByDisplayName(const CAddressBookDB& ab, const std::wstring& name,
                                           int deleted) {
    for (const BaseItem* item : ab.contacts) {
        auto* c = static_cast<const DBITEM_AdrBFriend*>(item);
        // Full-text rows carry no ROWID (-1); persons do.
        if (c->DisplayName == name && c->deleted == deleted && c->RowId != -1) return c;
    }
    return nullptr;
}

class ContactsTest : public ScratchTest {
protected:
    std::filesystem::path makeBook() {
        const auto file = dir / "AddressBook.sqlitedb";
        AddressBookMaker ab(file, AddressBookShape::Legacy);
        AbContact named;  // Last followed directly by First
        named.first = "伟";
        named.last = "张";
        named.phones = {"138\u00A00000\u00A00000", "010 1234"};
        named.emails = {"old@example.cn", "zhang@example.cn"};
        named.url = "https://zhang.example.cn";
        named.jobTitle = "Engineer";
        named.street = "Jianguo Road 88";
        named.city = "Beijing";
        ab.addContact(named);
        AbContact nick;
        nick.first = "Emily";
        nick.last = "Carter";
        nick.nickname = "Em";
        nick.firstPhonetic = "em-lee";
        nick.phones = {"+1 415 555 0142"};
        nick.staleNote = "a much longer note that the owner later shortened";
        nick.note = "short";
        ab.addContact(nick);
        AbContact nameless;
        nameless.phones = {"10086"};
        ab.addContact(nameless);
        AbContact sharing;  // shares a number with `nameless`: the later contact owns it
        sharing.first = "Desk";
        sharing.phones = {"10086"};
        ab.addContact(sharing);
        AbContact gone;
        gone.first = "Mark";
        gone.last = "Hughes";
        gone.jobTitle = "Pilot";
        gone.phones = {"+1 212 555 0175", "+1 212 555 0176"};
        gone.emails = {"mark@example.com"};
        gone.note = "met in Denver";
        const auto goneId = ab.addContact(gone);
        AbContact alsoGone;
        alsoGone.first = "Lucy";
        alsoGone.last = "Gray";
        alsoGone.phones = {"+1 303 555 0110"};
        const auto alsoGoneId = ab.addContact(alsoGone);
        ab.deleteContact(goneId);
        ab.deleteContact(alsoGoneId);
        ab.close();
        return file;
    }
};

TEST_F(ContactsTest, LiveContactsNamesPhonesAndProperties) {
    CAddressBookDB ab;
    ASSERT_EQ(ab.Open(makeBook().string(), 0), 1);

    const auto* zhang = findByDisplayName(ab, L"张伟", 0);
    ASSERT_NE(zhang, nullptr);
    EXPECT_EQ(zhang->FirstPhonetic, L"13800000000");  // no-break spaces removed
    EXPECT_EQ(zhang->Phones, (std::vector<std::wstring>{L"13800000000", L"010 1234"}));
    EXPECT_EQ(zhang->Email, L"zhang@example.cn");  // the last one read wins
    EXPECT_EQ(zhang->Url, L"https://zhang.example.cn");
    EXPECT_EQ(zhang->JobTitle, L"Engineer");
    EXPECT_EQ(zhang->time, 600000000.0);  // kept in seconds since 2001
    const auto* address = zhang->FindProperty(5);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ((*address)[AddressBookMaker::kStreet], L"Jianguo Road 88");
    EXPECT_EQ((*address)[AddressBookMaker::kCity], L"Beijing");

    const auto* em = findByDisplayName(ab, L"Em", 0);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->FirstPhonetic, L"em-lee");  // a phonetic name is not replaced by a phone
    EXPECT_EQ(em->Note, L"short");
    EXPECT_NE(findByDisplayName(ab, L"Unknown contact", 0), nullptr);

    // Look-up: "+86" ignored, exact match otherwise; a shared number belongs to the later contact.
    EXPECT_EQ(ab.FindByPhone(L"+8613800000000"), zhang);
    EXPECT_EQ(ab.FindByPhone(L"13800000000"), zhang);
    EXPECT_EQ(ab.FindByPhone(L"+86 13800000000"), nullptr);
    ASSERT_NE(ab.FindByPhone(L"10086"), nullptr);
    EXPECT_EQ(ab.FindByPhone(L"10086")->First, L"Desk");
}

TEST_F(ContactsTest, DeletedPersonsComeFirstAndLiveCopiesAreDropped) {
    CAddressBookDB ab;
    ASSERT_EQ(ab.Open(makeBook().string(), 0), 1);

    // The older version of a live person (same ROWID) is not shown again, and full-text
    // rows of live persons (same name key) are dropped: only Mark and Lucy are restored.
    size_t deleted = 0;
    while (deleted < ab.contacts.size() && contactAt(ab, deleted).deleted) ++deleted;
    for (size_t i = deleted; i < ab.contacts.size(); ++i) EXPECT_EQ(contactAt(ab, i).deleted, 0);
    EXPECT_EQ(ab.contacts.size() - deleted, 4u);
    ASSERT_GE(deleted, 1u);
    for (size_t i = 0; i < deleted; ++i)
        EXPECT_TRUE(contactAt(ab, i).First == L"Mark" || contactAt(ab, i).First == L"Lucy");
    const auto* mark = findByDisplayName(ab, L"HughesMark", 1);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->Note, L"met in Denver");
    EXPECT_EQ(mark->JobTitle, L"Pilot");
    EXPECT_EQ(mark->time, 600000000.0);
    // Deleted rows whose key was overwritten all come back, not just the first of them.
    EXPECT_NE(findByDisplayName(ab, L"GrayLucy", 1), nullptr);
    // The search index still knows deleted Mark: its row joins the person restored from the
    // person table (one Mark), with the number in the index's plain international form (not
    // the first blank-separated piece, "+1") and the e-mail only the index kept.
    size_t marks = 0;
    for (size_t i = 0; i < deleted; ++i) marks += contactAt(ab, i).First == L"Mark" ? 1 : 0;
    EXPECT_EQ(marks, 1u);
    EXPECT_EQ(mark->FirstPhonetic, L"+12125550175");
    EXPECT_EQ(mark->Email, L"mark@example.com");
    // Deleted contacts never name a phone number.
    EXPECT_EQ(ab.FindByPhone(L"+1 212 555 0175"), nullptr);
}

TEST_F(ContactsTest, CsvRowsHaveSixteenColumns) {
    CAddressBookDB ab;
    ASSERT_EQ(ab.Open(makeBook().string(), 0), 1);
    ItemList live;
    for (BaseItem* c : ab.contacts)
        if (!c->deleted) live.push_back(c);
    ExportJob job(CategoryId::AddrBook);
    WriteContactRows(job, live, nullptr);
    const std::string& csv = job.csvText();
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "Name,Phone,Phone2,Phone3,Phone4,Phone5,Phone6,Email,Email2,Email3,Url,Company,"
              "Department,JobTitle,Address2,Address");
    // Zhang: the first phone is the main phone, the second goes to the first extra column.
    EXPECT_NE(csv.find("\"张伟\",\"13800000000\",\"010 1234\",,,,,\"zhang@example.cn\",,,"
                       "\"https://zhang.example.cn\",,,\"Engineer\",,\"\"\r\n"),
              std::string::npos)
        << csv;
    // Em: the phonetic name is shown, the only phone is in no column.
    EXPECT_NE(csv.find("\"Em\",\"em-lee\",,,,,,\"\",,,\"\",,,\"\",,\"\"\r\n"), std::string::npos)
        << csv;
}

TEST_F(ContactsTest, CurrentPhonesShowNoMisreadPersons) {
    // A 51-column person table: the 47-column person rules would cut its records in the
    // wrong places, so deleted persons come only from the full-text rows there.
    const auto file = dir / "current.sqlitedb";
    {
        AddressBookMaker ab(file, AddressBookShape::Current);
        AbContact live;
        live.first = "Anna";
        live.last = "Lee";
        live.phones = {"123"};
        ab.addContact(live);
        AbContact gone;
        gone.first = "Mark";
        gone.last = "Hughes";
        gone.note = "met in Denver";
        gone.phones = {"555"};
        ab.deleteContact(ab.addContact(gone));
    }
    CAddressBookDB ab;
    ASSERT_EQ(ab.Open(file.string(), 0), 1);
    ASSERT_FALSE(ab.contacts.empty());
    EXPECT_EQ(contactAt(ab, ab.contacts.size() - 1).DisplayName, L"LeeAnna");
    for (size_t i = 0; i + 1 < ab.contacts.size(); ++i) {
        const auto& c = contactAt(ab, i);
        EXPECT_EQ(c.deleted, 1);
        EXPECT_EQ(c.DisplayName, L"HughesMark") << i;
        EXPECT_EQ(c.FirstPhonetic, L"555");
    }
}

TEST_F(ContactsTest, UnreadableFilesGiveNoContacts) {
    CAddressBookDB missing;
    EXPECT_EQ(missing.Open((dir / "nothing.sqlitedb").string(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing.sqlitedb"));
    quillmar::testsupport::writeText(dir / "junk.sqlitedb", std::string(5000, 'x'));
    CAddressBookDB junk;
    junk.Open((dir / "junk.sqlitedb").string(), 0);
    EXPECT_TRUE(junk.contacts.empty());
}

}  // namespace
