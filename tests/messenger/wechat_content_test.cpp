// The blob readers, the session decoder and the message renderer on hand-made bytes:
// the documented layouts, and inputs that lie about their lengths or nest without end.
#include <gtest/gtest.h>

#include <string>

#include "messenger/WxBlobs.h"
#include "messenger/WxContent.h"
#include "demo/WeChatMaker.h"

using namespace quillmar::messenger;
using quillmar::demo::WeChatAccountMaker;

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST(WxBlobs, FieldListsOfTheContactTable) {
    const auto remark = decodeFieldList(WeChatAccountMaker::remarkBlob("Nick", "备注", "alias"));
    ASSERT_EQ(remark.size(), 3u);
    EXPECT_EQ(remark[0].text, "Nick");
    EXPECT_EQ(remark[1].text, "备注");
    EXPECT_EQ(remark[2].tag, 0x1A);
    // Tags 0x18, 0xE4, 0xE5 are three-byte units without a value.
    const auto skipped = decodeFieldList(bytes({0x18, 1, 2, 0x0A, 2, 'h', 'i'}));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].text, "hi");
    // A value that ends on the terminating zero byte is kept; one past it stops the walk.
    EXPECT_EQ(decodeFieldList(bytes({0x0A, 1, 'a', 0x12, 3, 'x', 'y'})).back().text, "xy");
    EXPECT_EQ(decodeFieldList(bytes({0x0A, 1, 'a', 0x12, 4, 'x', 'y'})).size(), 1u);
    // Lengths far past the end, or ten-byte varints, never read past the blob.
    EXPECT_TRUE(decodeFieldList(bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})).empty());
    for (const BlobEntry& e : decodeFieldList(bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80})))
        EXPECT_TRUE(e.text.empty());
    // The head-image variant skips a leading number field; the social variant's 0x38.
    const auto head = decodeHeadImageList(WeChatAccountMaker::headImageBlob("http://s/132", "http://b/0"));
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[1].text, "http://b/0");
    const auto social = decodeSocialList(bytes({0x38, 1, 0x0A, 2, 'o', 'k', 0x12, 0, 0x1A, 1, 'z'}));
    ASSERT_EQ(social.size(), 4u);
    EXPECT_EQ(social[1].tag, 0x38);
    EXPECT_EQ(social[1].text, "ok");
    EXPECT_EQ(social[2].text, "");
    EXPECT_EQ(social[3].text, "z");
}

TEST(WxBlobs, ProfileGenderRegionSignature) {
    const ProfileFields full = decodeProfile(WeChatAccountMaker::profileBlob({1, "CN", "Guangdong", "Shenzhen", "签名"}));
    EXPECT_EQ(full.gender, 1);
    EXPECT_EQ(full.region, "CN/Guangdong Shenzhen");
    EXPECT_EQ(full.signature, "签名");
    // Five bytes give only the gender; a country length of 0 or above 99 stops.
    const ProfileFields five = decodeProfile(bytes({0x08, 2, 0x12, 0, 0}));
    EXPECT_TRUE(five.decoded);
    EXPECT_EQ(five.gender, 2);
    EXPECT_TRUE(five.region.empty());
    EXPECT_TRUE(decodeProfile(bytes({0x08, 7, 0x12, 100, 'x', 'y'})).region.empty());
    EXPECT_EQ(decodeProfile(bytes({0x08, 7, 0x12, 100, 'x', 'y'})).gender, 1);
    // Lengths past the end take what is there.
    EXPECT_EQ(decodeProfile(bytes({0x08, 0, 0x12, 50, 'C', 'N'})).region, "CN");
    EXPECT_FALSE(decodeProfile("abc").decoded);
}

TEST(WxBlobs, SessionFiles) {
    const std::string file = WeChatAccountMaker::sessionBytes("wxid_dave", 1600000040, "Dave", "wxid_dave", "明天见");
    const SessionData s = decodeSession(file);
    EXPECT_EQ(s.time, 1600000040);
    EXPECT_TRUE(s.found);
    ASSERT_GE(s.entries.size(), 4u);
    EXPECT_EQ(s.entries[0].tag, kSessionUserName);
    EXPECT_EQ(s.entries[0].text, "wxid_dave");
    EXPECT_EQ(s.entries.back().text, "明天见");
    // Every cut of the file decodes without reading past it; the text survives the
    // cuts that keep it whole.
    for (std::size_t n = 0; n < file.size(); ++n) {
        const SessionData cut = decodeSession(std::string_view(file).substr(0, n));
        for (const BlobEntry& e : cut.entries) EXPECT_LE(e.text.size(), n);
    }
    // No text field, but an XML payload three bytes after a text tag.
    const std::string xml = "<msg><appmsg/></msg>";
    const SessionData fallback = decodeSession(bytes({0x99, 0x5A, static_cast<int>(xml.size())}) + xml + "\x01\x02");
    EXPECT_TRUE(fallback.found);
    EXPECT_EQ(fallback.entries.back().text, xml);
}

TEST(WxContent, RenderedPayloads) {
    EXPECT_EQ(RenderWxMessage(L"<voipinvitemsg><duration>65</duration></voipinvitemsg>"), L"通话时长：65 秒");
    EXPECT_EQ(RenderWxMessage(L"<voipinvitemsg>no duration</voipinvitemsg>"), L"通话时长：0 秒");
    const std::wstring two =
        L"<msg><appmsg><mmreader><category><item><title><![CDATA[One]]></title><url><![CDATA[http://a/1]]></url>"
        L"</item><item><title><![CDATA[Two]]></title><url><![CDATA[b.example/2]]></url></item></category>"
        L"</mmreader></appmsg></msg>";
    EXPECT_EQ(RenderWxMessage(two),
              L"1.<a href=\"http://a/1\" target=\"_blank\" title=\"One\">One</a><br/>\r\n"
              L"2.<a href=\"http://b.example/2\" target=\"_blank\" title=\"Two\">Two</a><br/>");
    EXPECT_EQ(RenderWxMessage(L"<pushmail><subject><![CDATA[Mail]]></subject><waplink><![CDATA[http://m]]></waplink>"),
              L"<a href=\"http://m\" target=\"_blank\" title=\"Mail\">Mail</a><br/>");
    EXPECT_EQ(RenderWxMessage(L"plain words"), L"plain words");
    EXPECT_EQ(HtmlToText(L"<p>红包<script>x()</script> <b>来了</b></p><style>p{}</style>&lt;img&gt;好&nbsp;的"),
              L"红包\n来了\n好 的\n");
}

TEST(WxContent, StickersTypesAndSummaries) {
    EXPECT_EQ(stickerUrl(L"<msg><emoji md5=\"x\" cdnurl = \"http://e/1.gif\" /></msg>"), L"http://e/1.gif");
    EXPECT_EQ(stickerUrl(L"<msg><emoji thumburl=\"http://t\"/></msg>"), L"http://t");
    EXPECT_EQ(stickerUrl(L"<msg><emoji cdnurl=\"unclosed"), L"");
    EXPECT_EQ(appSubType(L"<msg><appmsg><type>6</type></appmsg></msg>"), 6);
    EXPECT_EQ(appSubType(L"<type>x</type>"), -1);
    EXPECT_EQ(describeWxMessage(49, L"<msg><appmsg><title>合同.pdf</title><type>6</type><appattach><totallen>2048"
                                    L"</totallen></appattach></appmsg></msg>"),
              L"[文件] 合同.pdf (2048 字节)");
    EXPECT_EQ(describeWxMessage(49, L"<msg><appmsg><type>2000</type><wcpayinfo><feedesc>¥100.00</feedesc>"
                                    L"<pay_memo>房租</pay_memo></wcpayinfo></appmsg></msg>"),
              L"[转账] ¥100.00\r\n房租");
    EXPECT_EQ(describeWxMessage(10002, L"<sysmsg type=\"revokemsg\"><revokemsg><replacemsg><![CDATA[\"Alice\" 撤回了一条消息]]>"
                                       L"</replacemsg></revokemsg></sysmsg>"),
              L"\"Alice\" 撤回了一条消息");
    EXPECT_EQ(describeWxMessage(42, L"<msg username=\"wxid_z\" nickname=\"Zed\"/>"), L"[名片] Zed (wxid_z)");
}

TEST(WxContent, HostilePayloadsStayCheap) {
    // Entities of a document type are never expanded.
    std::wstring laughs = L"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += L"<!ENTITY lol" + std::to_wstring(i) + L" \"&lol" + std::to_wstring(i - 1) + L";&lol" +
                  std::to_wstring(i - 1) + L";&lol" + std::to_wstring(i - 1) + L";\">";
    laughs += L"]><msg><appmsg><title>&lol9;</title><type>5</type></appmsg></msg>";
    EXPECT_LT(describeWxMessage(49, laughs).size(), 200u);
    // A thousand levels deep: parsed without recursion, summarised as far as it goes.
    std::wstring deep = L"<msg><appmsg><type>5</type><title>t</title>";
    for (int i = 0; i < 1000; ++i) deep += L"<a>";
    for (int i = 0; i < 1000; ++i) deep += L"</a>";
    deep += L"</appmsg></msg>";
    EXPECT_EQ(describeWxMessage(49, deep), L"[链接] t");
    EXPECT_EQ(voiceSeconds(L"<msg><voicemsg voicelength=\"-5\"/></msg>"), -1);
}

}  // namespace
