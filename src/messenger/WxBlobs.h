#pragma once
// Bounded readers for the binary blobs of WeChat's contact table and session files.
// They are tag-length-value encodings close to protocol buffers, but the phone writes
// them loosely, so each reader walks them the tolerant way WeChat's own data needs:
// whatever decodes before a length runs past the end is kept, nothing is read past the
// last byte, and no input makes a reader loop without moving forward.
//
//   std::vector<BlobEntry> remark = decodeFieldList(row.remarkBlob);
//   if (remark.size() > 1) contact.remarkName = utf8ToWide(remark[1].text);
//   ProfileFields p = decodeProfile(row.profileBlob);     // gender, region, signature
//   SessionData s = decodeSession(fileBytes);             // the last message of a chat
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::messenger {

// One field of a blob: its tag byte and its value bytes (UTF-8 text as stored).
struct BlobEntry {
    std::uint8_t tag = 0;
    std::string text;
};

// Remark and chat-room blobs.
std::vector<BlobEntry> decodeFieldList(std::string_view blob);
// The social blob (nothing below 3 bytes; tag 0x38 gives an empty entry).
std::vector<BlobEntry> decodeSocialList(std::string_view blob);
// The head-image blob (a leading 0x08 and its value byte skipped).
std::vector<BlobEntry> decodeHeadImageList(std::string_view blob);

// The profile blob: gender, then "country/province city", then the signature.
struct ProfileFields {
    bool decoded = false;  // the blob was long enough to hold a gender
    int gender = 0;        // 0 unknown, 1 male, 2 female
    std::string region;
    std::string signature;  // UTF-8
};
ProfileFields decodeProfile(std::string_view blob);

// Session file tags.
enum SessionTag : std::uint8_t {
    kSessionUserName = 0x0A,
    kSessionDisplayName = 0x22,
    kSessionRemark = 0x2A,
    kSessionSignature = 0x4A,
    kSessionSender = 0x52,
    kSessionText = 0x5A,
    kSessionAltText = 0x6A,
    kSessionAltText2 = 0x01,
    kSessionHeadUrl = 0x72,
    kSessionHeadUrl2 = 0x7A,
};

// A decoded session file.
struct SessionData {
    std::int64_t time = 0;     // the first time field (seconds since 1970)
    bool found = false;        // a text entry was found
    std::vector<BlobEntry> entries;
};
SessionData decodeSession(std::string_view bytes);

// A base-128 varint of at most `maxBytes` bytes at `pos`; `used` receives its byte
// count (0 when `pos` is past the end). Bytes past the end are not read.
std::uint64_t readVarint(std::string_view bytes, std::size_t pos, std::size_t maxBytes, std::size_t& used);

// Lowercase hex MD5 of the bytes (WeChat folder and table names).
std::string md5Hex(std::string_view bytes);

}  // namespace quillmar::messenger
