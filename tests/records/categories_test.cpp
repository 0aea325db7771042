/*
 * Checks the category tables (three name forms per category plus a fixed key), their translation
 * in place through a language lookup, parsing a category from its key or index, and the range
 * predicates and page sizes. Translation changes shared tables, so the tests that translate run in
 * a fixture that restores the English names around each test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "records/Categories.h"

namespace {

// Both before and after, because translateCategoryNames rewrites the tables in place and a
// translated name would otherwise leak into later tests.
class CategoryNames : public ::testing::Test {
protected:
    void SetUp() override { resetCategoryNames(); }
    void TearDown() override { resetCategoryNames(); }
};

// The lookup returns an empty string for a key the map lacks; translation treats empty as unknown
// and keeps the current name. The map is moved into the lambda, so the lookup owns its texts.
LangLookup fromMap(std::map<std::wstring, std::wstring> texts) {
    return [texts = std::move(texts)](const std::wstring& key) {
        auto it = texts.find(key);
        return it == texts.end() ? std::wstring() : it->second;
    };
}

// Form C can differ from the key: AddrBook shows as "Contacts" and Safari as "SafariBookmarks".
// WhatsAppAnnex holds the last index.
TEST_F(CategoryNames, TablesInTheirFixedOrder) {
    EXPECT_EQ(categoryNameA(CategoryId::QQChatRecord), L"QQChatRecord");
    EXPECT_EQ(categoryNameB(CategoryId::QQChatRecord), L"QQ");
    EXPECT_EQ(categoryNameB(CategoryId::WxChatRecord), L"Wx");
    EXPECT_EQ(categoryNameC(CategoryId::AddrBook), L"Contacts");
    EXPECT_EQ(categoryNameC(CategoryId::Safari), L"SafariBookmarks");
    EXPECT_EQ(categoryNameA(CategoryId::WhatsAppAnnex), L"WhatsAppAnnex");
    EXPECT_EQ(toIndex(CategoryId::ShortMessage), 5);
    EXPECT_EQ(toIndex(CategoryId::WhatsAppAnnex), kCategoryCount - 1);
}

// The C name of QQChatRecord is also looked up under "QQChatRecord", so it becomes "QQ-Chats" as
// well.
TEST_F(CategoryNames, TranslatedInPlaceOnceWhenTheFirstKeyIsKnown) {
    auto lookup = fromMap({{L"QQChatRecord", L"QQ-Chats"}, {L"QQ", L"QQ-Typ"},
                           {L"Contacts", L"Kontakte"}, {L"ShortMessage", L"Nachrichten"}});
    EXPECT_TRUE(translateCategoryNames(lookup));
    EXPECT_EQ(categoryNameA(CategoryId::QQChatRecord), L"QQ-Chats");
    EXPECT_EQ(categoryNameC(CategoryId::QQChatRecord), L"QQ-Chats");
    EXPECT_EQ(categoryNameB(CategoryId::QQChatRecord), L"QQ-Typ");
    EXPECT_EQ(categoryNameC(CategoryId::AddrBook), L"Kontakte");
    EXPECT_EQ(categoryNameA(CategoryId::ShortMessage), L"Nachrichten");
    // A key the language lacks keeps its English name rather than becoming empty.
    EXPECT_EQ(categoryNameA(CategoryId::Calendar), L"Calendar");

    // A second pass looks up the translated texts, finds nothing and changes nothing.
    EXPECT_FALSE(translateCategoryNames(lookup));
    EXPECT_EQ(categoryNameA(CategoryId::QQChatRecord), L"QQ-Chats");
    EXPECT_EQ(categoryNameC(CategoryId::AddrBook), L"Kontakte");
}

// "QQChatRecord" acts as a gate: without it nothing is translated, even the ShortMessage and Photo
// keys the language has. A null lookup also returns false.
TEST_F(CategoryNames, LanguageWithoutTheFirstKeyKeepsEnglish) {
    EXPECT_FALSE(translateCategoryNames(fromMap({{L"ShortMessage", L"Nachrichten"}, {L"Photo", L"Fotos"}})));
    EXPECT_EQ(categoryNameA(CategoryId::ShortMessage), L"ShortMessage");
    EXPECT_EQ(categoryNameC(CategoryId::Photo), L"Photo");
    EXPECT_FALSE(translateCategoryNames(nullptr));
}

// Keys match without regard to case, and decimal indices 0 to 17 are accepted. Trailing characters
// ("5x"), negatives, empty text and display names such as "Contacts" give no category. The key of
// AddrBook stays "AddrBook" whatever the names are.
TEST(CategoryKeys, ParsedFromKeyOrNumberAndKeysSurviveTranslation) {
    struct Case { const char* text; int expected; } cases[] = {
        {"ShortMessage", 5}, {"shortmessage", 5}, {"5", 5}, {"0", 0}, {"17", 17},
        {"WhatsAppAnnex", 17}, {"18", -1}, {"-1", -1}, {"", -1}, {"5x", -1}, {"Contacts", -1},
    };
    for (const auto& c : cases) {
        auto id = parseCategory(c.text);
        EXPECT_EQ(id ? toIndex(*id) : -1, c.expected) << c.text;
    }
    EXPECT_STREQ(categoryKey(CategoryId::AddrBook), "AddrBook");
}

// Page size depends on the kind of category: 30 records for Video, 60 for MemoAnnex.
TEST(CategoryKeys, Ranges) {
    EXPECT_TRUE(isMessengerCategory(CategoryId::WxChatRecord));
    EXPECT_FALSE(isMessengerCategory(CategoryId::CallRecord));
    EXPECT_FALSE(isFileCategory(CategoryId::VoiceMemo));
    EXPECT_TRUE(isFileCategory(CategoryId::Photo));
    EXPECT_FALSE(isAttachmentCategory(CategoryId::Video));
    EXPECT_TRUE(isAttachmentCategory(CategoryId::MemoAnnex));
    EXPECT_EQ(recordsPerPage(CategoryId::Video), 30);
    EXPECT_EQ(recordsPerPage(CategoryId::MemoAnnex), 60);
}

}  // namespace
