// The WeChat message renderer and payload summaries on arbitrary text.
#include <cstdint>
#include <string>

#include "messenger/WxContent.h"
#include "records/TextConv.h"

using namespace quillmar::messenger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Byte 0 selects the message type, so an empty input is skipped.
    if (size < 1) return 0;
    const std::wstring text = utf8ToWide(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    static const int kTypes[] = {1, 3, 34, 42, 43, 47, 48, 49, 50, 10000, 10002};
    RenderWxMessage(text);
    HtmlToText(text);
    // The selector is reduced modulo the table's 11 entries: byte 200 gives 200 % 11 = 2, so type
    // 34.
    describeWxMessage(kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])], text);
    stickerUrl(text);
    appSubType(text);
    voiceSeconds(text);
    return 0;
}
