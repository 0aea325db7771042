// The WeChat blob readers and the session decoder on arbitrary bytes: no entry is longer
// than the input, and each reader ends.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messenger/WxBlobs.h"

using namespace quillmar::messenger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    for (const auto& list : {decodeFieldList(in), decodeSocialList(in), decodeHeadImageList(in)})
        for (const BlobEntry& e : list)
            if (e.text.size() > size) std::abort();
    const ProfileFields p = decodeProfile(in);
    if (p.region.size() > size + 2 || p.signature.size() > size) std::abort();
    const SessionData s = decodeSession(in);
    for (const BlobEntry& e : s.entries)
        if (e.text.size() > size) std::abort();
    return 0;
}
