/*
 * Turns the text of WeChat messages into what a reader sees. RenderWxMessage checks for a call
 * marker, then for the red-envelope icon (sent through HtmlToText), and otherwise hands the text
 * to renderItems, which walks title, description and link spans found by plain substring searches
 * and writes one HTML anchor per item. describeWxMessage switches on the message type; XML
 * payloads are parsed once into a Payload by parsePayload and read through pugixml nodes and
 * attributes. Every span search goes through between, whose Span result marks "not found" with
 * npos, so a malformed or truncated payload ends a search instead of reading past the text.
 */
#include "messenger/WxContent.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "records/TextConv.h"

namespace quillmar::messenger {

namespace {

using W = std::wstring_view;
// Shared "not found" value; it is also compared with std::wstring::find results, which return the
// same size_t(-1).
constexpr std::size_t npos = W::npos;

// Payload markers.
constexpr W kCallMarker = L"<voipinvitemsg>";
constexpr W kHongbaoIcon = L"<img src=\"SystemMessages_HongbaoIcon.png";
constexpr W kStickerMarker = L"<msg><emoji";
// The quote search starts 7 characters after the matched attribute, which is the length of
// "cdnurl=". It still lands before the opening quote for "cdnurl =" (8 characters) and "thumburl="
// (9 characters).
constexpr std::size_t kAttributeSkip = 7;
// Lengths of "]]>" and "</title>": where a link search starts after a value.
constexpr std::size_t kCdataEndMarker = 3;
// In Msg mode the skip is 8 characters whether the title closed with "]]>" or with "</title>".
constexpr std::size_t kMsgEndMarker = 8;  // from the found attribute to its value's search

bool startsWithHttp(W s) {
    if (s.size() < 4) return false;
    return std::towlower(s[0]) == L'h' && std::towlower(s[1]) == L't' && std::towlower(s[2]) == L't' &&
           std::towlower(s[3]) == L'p';
}

// After each replacement the search resumes past the inserted text, so a replacement that contains
// `from` is not rescanned. Every caller passes a non-empty `from`.
std::wstring replaceAll(std::wstring s, W from, W to) {
    for (std::size_t at = s.find(from); at != npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// Item-list modes.
enum class Mode { Pushmail, Items, Msg };

// A default Span (all npos) means "not found", and only `start` is tested. A found span has start
// <= end <= after.
struct Span {
    std::size_t start = npos, end = npos, after = npos;  // value [start, end), `after` past the end marker
    bool ok() const { return start != npos; }
};

// Takes the first `open` at or after `from`, then the first `close` after that marker. Example:
// "<url>a</url>" from 0 gives start 5, end 6, after 12. A `from` past the end returns an empty
// span, so callers may pass positions taken from earlier spans.
Span between(W text, std::size_t from, W open, W close) {
    Span s;
    if (from > text.size()) return s;
    const std::size_t o = text.find(open, from);
    if (o == npos) return s;
    const std::size_t c = text.find(close, o + open.size());
    if (c == npos) return s;
    return {o + open.size(), c, c + close.size()};
}

// Msg mode prefers a CDATA title and falls back to a plain <title> element when there is none.
Span findTitle(W text, std::size_t from, Mode mode) {
    switch (mode) {
        case Mode::Pushmail: return between(text, from, L"<subject><![CDATA[", L"]]>");
        case Mode::Items: return between(text, from, L"<title><![CDATA[", L"]]>");
        case Mode::Msg: {
            Span s = between(text, from, L"<title><![CDATA[", L"]]>");
            return s.ok() ? s : between(text, from, L"<title>", L"</title>");
        }
    }
    return {};
}

Span findLink(W text, std::size_t from, Mode mode) {
    switch (mode) {
        case Mode::Pushmail: return between(text, from, L"<waplink><![CDATA[", L"]]>");
        case Mode::Items: return between(text, from, L"<url><![CDATA[", L"]]>");
        case Mode::Msg: return between(text, from, L"<url>", L"</url>");
    }
    return {};
}

// The list kind is chosen by the first marker present. <pushmail> wins and is scanned from 0.
// Otherwise the earliest of <newitem> and <item> is used; std::min returns the found one when only
// one exists, and npos when neither does. Otherwise <msg> is used, and with none of these the
// Items tags are searched from 0.
std::wstring renderItems(W text) {
    Mode mode = Mode::Items;
    std::size_t from = 0;
    if (text.find(L"<pushmail>") != npos) {
        mode = Mode::Pushmail;
    } else if (std::size_t at = std::min(text.find(L"<newitem>"), text.find(L"<item>")); at != npos) {
        mode = Mode::Items;
        from = at;
    } else if (std::size_t msg = text.find(L"<msg>"); msg != npos) {
        mode = Mode::Msg;
        from = msg;
    }
    Span title = findTitle(text, from, mode);
    // Text with no title is returned unchanged, so ordinary chat text passes through.
    if (!title.ok()) return std::wstring(text);
    std::wstring out;
    bool numbered = false;
    int written = 0;
    // Each pass uses one title, an optional description and a link, then looks for the next title
    // after that link. Each search starts past the previous span, so the loop always moves
    // forward.
    for (int n = 1; title.ok(); ++n) {
        std::wstring name(text.substr(title.start, title.end - title.start));
        std::size_t valueEnd = title.end;
        // A description belongs to this item only when it comes before the next title.
        const Span nextTitle = findTitle(text, title.after, mode);
        const std::size_t limit = nextTitle.ok() ? nextTitle.start : text.size();
        Span des = between(text, title.after, L"<des><![CDATA[", L"]]>");
        // A CDATA description wins, but only if it ends before the next title. Otherwise a plain
        // <des> element is tried against the same limit.
        if (!des.ok() || des.after > limit) des = between(text, title.after, L"<des>", L"</des>");
        if (des.ok() && des.after <= limit) {
            name += L"   ";
            name.append(text.substr(des.start, des.end - des.start));
            valueEnd = des.end;
        }
        // The link is searched from past the end marker of the title or description.
        const std::size_t linkFrom = valueEnd + (mode == Mode::Msg ? kMsgEndMarker : kCdataEndMarker);
        // Clamped so the search start never passes the end of the text.
        const Span link = findLink(text, std::min(linkFrom, text.size()), mode);
        // An item without a link ends the list; items already written are kept.
        if (!link.ok()) break;
        // Numbering is decided once, on the first item: only when another title follows its link.
        // Two items give "1.<a…>" then "\r\n2.<a…>", while a single item is written bare.
        if (n == 1) numbered = findTitle(text, link.after, mode).ok();
        if (numbered)
            out += (n == 1 ? L"" : L"\r\n") + std::to_wstring(n) + L".";
        else if (n > 1)
            out += L"\r\n";
        std::wstring url(text.substr(link.start, link.end - link.start));
        if (!startsWithHttp(url)) {
            const std::size_t http = url.find(L"http");
            if (http != npos) {
                url.erase(0, http);
                const std::size_t bracket = url.find(L']');
                if (bracket != npos) url.erase(bracket);
            }
        }
        // One enclosing '<' and '>' pair is stripped from the name.
        if (!name.empty() && name.front() == L'<') {
            name.erase(0, 1);
            if (!name.empty() && name.back() == L'>') name.pop_back();
        }
        if (!url.empty()) {
            if (!startsWithHttp(url)) url = L"http://" + url;
            std::wstring anchor = L"<a href=\"$URL\" target=\"_blank\" title=\"$Title\">$Title</a><br/>";
            // The URL is substituted before the title, so a "$URL" that appears inside the title
            // text stays as written.
            anchor = replaceAll(std::move(anchor), L"$URL", url);
            anchor = replaceAll(std::move(anchor), L"$Title", name);
            out += anchor;
        } else {
            out += name;
        }
        ++written;
        title = findTitle(text, link.after, mode);
    }
    // When no item had a link, the original text is returned rather than an empty string.
    return written ? out : std::wstring(text);
}

// A space or code points 9 through 14.
bool isBlankOrControl(wchar_t c) { return c == L' ' || (c >= 9 && c <= 14); }

bool startsWithNoCase(W text, std::size_t at, W word) {
    // The bound check comes first, so `at` may be anywhere, even past the end.
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::towlower(text[at + i]) != std::towlower(word[i])) return false;
    return true;
}

// A linear scan that compares each position in turn; it returns npos when the word does not fit in
// the rest of the text.
std::size_t findNoCase(W text, std::size_t from, W word) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i)
        if (startsWithNoCase(text, i, word)) return i;
    return npos;
}

// ---------------------------------------------------------------- app payloads

std::wstring wide(const char* s) { return utf8ToWide(s ? s : ""); }

// Owns the parsed tree; `ok` records whether the last parse succeeded.
struct Payload {
    pugi::xml_document doc;
    bool ok = false;
};

// Parses the XML part of a message (from its first "<"). pugixml expands no entity of
// its own definitions and parses without recursion, so hostile payloads stay cheap.
bool parsePayload(W text, Payload& p) {
    // Anything before the first '<' is not part of the XML and is dropped.
    const std::size_t lt = text.find(L'<');
    if (lt == npos) return false;
    const std::string utf8 = wideToUtf8(text.substr(lt));
    // The text is converted to UTF-8 and parsed as UTF-8 explicitly, so pugixml does not guess the
    // encoding.
    const pugi::xml_parse_result r = p.doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    p.ok = static_cast<bool>(r);
    return p.ok;
}

// Empty parts are skipped, so a missing description or URL leaves no blank line.
std::wstring joinLines(std::initializer_list<std::wstring> parts) {
    std::wstring out;
    for (const std::wstring& s : parts) {
        if (s.empty()) continue;
        if (!out.empty()) out += L"\r\n";
        out += s;
    }
    return out;
}

// Missing child elements read as empty strings. A missing or non-numeric <type> gives -1 and falls
// to the generic share line.
std::wstring describeApp(const pugi::xml_node& msg) {
    const pugi::xml_node app = msg.child("appmsg");
    if (!app) return {};
    const std::wstring title = wide(app.child_value("title"));
    const std::wstring des = wide(app.child_value("des"));
    const std::wstring url = wide(app.child_value("url"));
    const int sub = app.child("type").text().as_int(-1);
    switch (sub) {
        case kWxAppLink: return joinLines({L"[链接] " + title, des, url});
        case kWxAppFile: {
            // The size is appended only when it is positive.
            const long long size = app.child("appattach").child("totallen").text().as_llong(0);
            std::wstring s = L"[文件] " + title;
            if (size > 0) s += L" (" + std::to_wstring(size) + L" 字节)";
            return s;
        }
        case kWxAppTransfer: {
            const pugi::xml_node pay = app.child("wcpayinfo");
            return joinLines({L"[转账] " + wide(pay.child_value("feedesc")), wide(pay.child_value("pay_memo")), des});
        }
        case kWxAppRedPacket: return joinLines({L"[红包] " + title, des});
        case kWxAppForward: return joinLines({L"[聊天记录] " + title, des});
        case kWxAppMiniProgram:
        case kWxAppMiniProgram2: return joinLines({L"[小程序] " + title, des});
        case kWxAppQuote: {
            const pugi::xml_node refer = app.child("refermsg");
            std::wstring quoted = wide(refer.child_value("displayname"));
            const std::wstring content = wide(refer.child_value("content"));
            // The quoted sender and content are joined with ": " only when both are present.
            if (!content.empty()) quoted += (quoted.empty() ? L"" : L": ") + content;
            return joinLines({title, quoted.empty() ? L"" : L"[引用] " + quoted});
        }
        default: return joinLines({L"[分享] " + title, des, url});
    }
}

// For a parsable <sysmsg>, a revoke notice gives its replacement text; otherwise the element's own
// text is used. An unparsable sysmsg or any other text containing both '<' and '>' falls back to
// HtmlToText, and anything else is empty.
std::wstring describeSystem(W text) {
    Payload p;
    if (text.find(L"<sysmsg") != npos && parsePayload(text, p)) {
        const pugi::xml_node sys = p.doc.child("sysmsg");
        const pugi::xml_node revoke = sys.child("revokemsg");
        if (revoke) return wide(revoke.child_value("replacemsg"));
        const std::wstring plain = wide(sys.child_value());
        if (!plain.empty()) return plain;
    }
    if (text.find(L'<') != npos && text.find(L'>') != npos) return HtmlToText(text);
    return {};
}

}  // namespace

std::wstring RenderWxMessage(std::wstring_view text) {
    if (text.empty()) return {};
    // Calls are checked first, so a call payload is never scanned as an item list.
    if (text.find(kCallMarker) != npos) {
        int seconds = 0;
        const Span d = between(text, 0, L"<duration>", L"</duration>");
        // Without a <duration>, the call is shown as 0 seconds.
        if (d.ok()) seconds = static_cast<int>(textToInt64(wideToUtf8(text.substr(d.start, d.end - d.start)).c_str()));
        return L"通话时长：" + std::to_wstring(seconds) + L" 秒";
    }
    if (text.find(kHongbaoIcon) != npos) return HtmlToText(text);
    return renderItems(text);
}

// Works in a single pass. Text inside tags is skipped, and the first non-blank character after a
// tag starts a new line, with blank or control characters right after a tag dropped. Example:
// "<p>a</p> <p>b</p>" gives lines "a" and "b", returned as "a\nb\n".
std::wstring HtmlToText(std::wstring_view text) {
    std::vector<std::wstring> lines;
    std::wstring line;
    bool inTag = false, afterTag = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (inTag) {
            if (c == L'>') {
                inTag = false;
                afterTag = true;
            }
            continue;
        }
        if (c == L'<') {
            W close;
            // A script or style block is skipped whole, up to its closing marker, so its code
            // never becomes text.
            if (startsWithNoCase(text, i + 1, L"script")) close = L"/script>";
            else if (startsWithNoCase(text, i + 1, L"style")) close = L"/style>";
            if (!close.empty()) {
                const std::size_t end = findNoCase(text, i + 1, close);
                // A script or style with no closing marker ends the scan; text before it is kept.
                if (end == npos) break;
                // Puts `i` on the last character of the closing marker so that the loop's ++i
                // steps past it.
                i = end + close.size() - 1;
                afterTag = true;
                continue;
            }
            inTag = true;
            continue;
        }
        if (afterTag) {
            if (isBlankOrControl(c)) continue;
            afterTag = false;
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
        }
        line += c;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    std::wstring out;
    for (std::wstring& l : lines) {
        // Each "&lt;" is erased together with everything up to the next "&gt;", so "a&lt;b&gt;c"
        // becomes "ac"; a lone "&lt;" is erased by itself. The search resumes at the same index
        // because the text there has changed.
        for (std::size_t lt = l.find(L"&lt;"); lt != npos; lt = l.find(L"&lt;", lt)) {
            const std::size_t gt = l.find(L"&gt;", lt + 4);
            l.erase(lt, gt == npos ? 4 : gt + 4 - lt);
        }
        l = replaceAll(std::move(l), L"&nbsp;", L" ");
        // Leading spaces are trimmed and lines made only of spaces are dropped. Lines end with
        // "\n", not "\r\n".
        const std::size_t first = l.find_first_not_of(L' ');
        if (first == npos) continue;
        out.append(l, first);
        out += L"\n";
    }
    return out;
}

// Only the first "<type>" is read. An empty value or any non-digit gives -1.
int appSubType(std::wstring_view text) {
    const Span s = between(text, 0, L"<type>", L"</");
    if (!s.ok() || s.end == s.start) return -1;
    int v = 0;
    for (std::size_t i = s.start; i < s.end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return -1;
        // The check runs before each multiply, so the result is at most 100000000 * 10 + 9 and
        // never overflows an int.
        if (v > 100000000) return -1;
        v = v * 10 + (text[i] - L'0');
    }
    return v;
}

std::wstring stickerUrl(std::wstring_view text) {
    // Only sticker payloads are searched; other text gives an empty URL.
    if (text.find(kStickerMarker) == npos) return {};
    std::size_t at = text.find(L"cdnurl=");
    if (at == npos) at = text.find(L"cdnurl =");
    if (at == npos) at = text.find(L"thumburl=");
    if (at == npos) return {};
    const std::size_t open = text.find(L'"', at + kAttributeSkip);
    if (open == npos) return {};
    const std::size_t close = text.find(L'"', open + 1);
    if (close == npos) return {};
    return std::wstring(text.substr(open + 1, close - open - 1));
}

// Milliseconds are rounded to the nearest second: 1499 gives 1 and 1500 gives 2. Negative values
// give -1.
int voiceSeconds(std::wstring_view text) {
    Payload p;
    if (text.find(L"<voicemsg") == npos || !parsePayload(text, p)) return -1;
    const pugi::xml_attribute a = p.doc.child("msg").child("voicemsg").attribute("voicelength");
    if (!a) return -1;
    const long long ms = a.as_llong(-1);
    return ms < 0 ? -1 : static_cast<int>((ms + 500) / 1000);
}

std::wstring describeWxMessage(int type, std::wstring_view text) {
    // One Payload is shared by every case; each case parses at most once.
    Payload p;
    switch (type) {
        case kWxTypeImage: return L"[图片]";
        case kWxTypeVoice: {
            const int s = voiceSeconds(text);
            return s >= 0 ? L"[语音] " + std::to_wstring(s) + L"秒" : L"[语音]";
        }
        case kWxTypeVideo:
        case kWxTypeShortVideo: {
            if (parsePayload(text, p)) {
                // playlength is used as seconds as it stands; a missing attribute gives -1 and the
                // bare label.
                const int s = p.doc.child("msg").child("videomsg").attribute("playlength").as_int(-1);
                if (s >= 0) return L"[视频] " + std::to_wstring(s) + L"秒";
            }
            return L"[视频]";
        }
        case kWxTypeSticker: return L"[动画表情]";
        case kWxTypeCard: {
            if (!parsePayload(text, p)) return L"[名片]";
            const pugi::xml_node m = p.doc.child("msg");
            std::wstring s = L"[名片] " + wide(m.attribute("nickname").value());
            const std::wstring alias = wide(m.attribute("alias").value());
            const std::wstring user = wide(m.attribute("username").value());
            // The alias is preferred over the user name; the bracket is added only when one of
            // them is present.
            if (!alias.empty() || !user.empty()) s += L" (" + (alias.empty() ? user : alias) + L")";
            return s;
        }
        case kWxTypeLocation: {
            if (!parsePayload(text, p)) return L"[位置]";
            const pugi::xml_node loc = p.doc.child("msg").child("location");
            std::wstring s = L"[位置] " + wide(loc.attribute("poiname").value());
            const std::wstring label = wide(loc.attribute("label").value());
            // When poiname is empty, the label's trailing space is already there, so no second
            // space is added.
            if (!label.empty()) s += (s.back() == L' ' ? L"" : L" ") + label;
            const std::wstring x = wide(loc.attribute("x").value()), y = wide(loc.attribute("y").value());
            // Coordinates are shown only when both x and y are present.
            if (!x.empty() && !y.empty()) s += L" (" + x + L", " + y + L")";
            return s;
        }
        // An app message whose XML does not parse gives an empty summary.
        case kWxTypeApp: return parsePayload(text, p) ? describeApp(p.doc.child("msg")) : std::wstring();
        case kWxTypeCall: return L"[通话]";
        case kWxTypeSystem:
        case kWxTypeRevoke: return describeSystem(text);
        default: return {};
    }
}

}  // namespace quillmar::messenger
