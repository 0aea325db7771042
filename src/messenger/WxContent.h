#pragma once
// What a WeChat message says, as text a reader understands: the payloads of calls,
// red envelopes, article lists and mail lists rendered as WeChat shows them, system
// notices written in HTML turned into lines, and the XML of app messages (links, files,
// transfers, locations, cards, voice notes, stickers) summarised by pugixml. Nothing
// here touches files; every search is bounded by the text it is given.
//
//   std::wstring shown = RenderWxMessage(chat.text);             // item lists, calls
//   std::wstring summary = describeWxMessage(chat.type, chat.text); // "[位置] ..."
#include <string>
#include <string_view>

namespace quillmar::messenger {

// WeChat message types.
enum WxMessageType : int {
    kWxTypeText = 1,
    kWxTypeImage = 3,
    kWxTypeVoice = 34,
    kWxTypeCard = 42,
    kWxTypeVideo = 43,
    kWxTypeSticker = 47,
    kWxTypeLocation = 48,
    kWxTypeApp = 49,
    kWxTypeCall = 50,
    kWxTypeShortVideo = 62,
    kWxTypeSystem = 10000,
    kWxTypeRevoke = 10002,
};
// Sub-types of app messages (the number in <type>).
enum WxAppType : int {
    kWxAppLink = 5,
    kWxAppFile = 6,
    kWxAppForward = 19,
    kWxAppMiniProgram = 33,
    kWxAppMiniProgram2 = 36,
    kWxAppQuote = 57,
    kWxAppTransfer = 2000,
    kWxAppRedPacket = 2001,
};

// The display text of a message text (calls, HTML notices, article and mail lists);
// the text itself when it is none of these.
std::wstring RenderWxMessage(std::wstring_view text);
// Plain text of a notice written in HTML: one line per text run, scripts and styles
// dropped.
std::wstring HtmlToText(std::wstring_view text);

// A readable summary of a structured message ("[位置] 北京 ..."), or empty when the
// message is plain text that RenderWxMessage already shows well.
std::wstring describeWxMessage(int type, std::wstring_view text);
// Voice notes: the length in seconds given by the payload ("voicelength" in ms), or -1.
int voiceSeconds(std::wstring_view text);

// The decimal number between "<type>" and the next "</" (app messages), or -1.
int appSubType(std::wstring_view text);
// A sticker's URL ("cdnurl=", "cdnurl =", else "thumburl="), or empty.
std::wstring stickerUrl(std::wstring_view text);

}  // namespace quillmar::messenger
