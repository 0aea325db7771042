/*
 * Decodes the byte blobs WeChat keeps for contacts and sessions into tags and values, with one
 * varint reader shared by every decoder. decodeList drives three field-list flavours that differ
 * only in how they skip a header, mark empty fields and treat zero lengths. decodeProfile reads
 * gender, region and signature from offsets derived from embedded lengths. decodeSession walks a
 * session blob tag by tag, skipping fixed-width and number fields and keeping text fields, then
 * searches for XML when no text field was found. Reads go through byteAt or bounds checks, so
 * short blobs give partial results; md5Hex renders an MD5 digest in lowercase hex.
 */
#include "messenger/WxBlobs.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace quillmar::messenger {

namespace {

// Field-list tags the phone writes as three-byte units without a length.
constexpr std::uint8_t kSkippedTags[] = {0x18, 0xE4, 0xE5};
// A length is at most five varint bytes (the shift stops before 35 bits).
constexpr std::size_t kLengthVarintBytes = 5;
// The social blob's tag that stands for an empty field.
constexpr std::uint8_t kSocialEmptyTag = 0x38;
// The head-image blob may begin with a one-byte number field.
constexpr std::uint8_t kHeadImageNumberTag = 0x08;

// Profile blob offsets.
constexpr std::size_t kProfileMinBytes = 5;
constexpr std::size_t kProfileGender = 1;
constexpr std::size_t kProfileCountryLength = 3;
constexpr std::size_t kProfileCountry = 4;
// Lengths are read as signed bytes, so values of 128 and up come out negative and are rejected, as
// is anything above 99.
constexpr int kProfileMaxPartLength = 99;

// Session decoder steps.
constexpr std::uint8_t kSessionOneByte[] = {0x00, 0xA2, 0xAA, 0xBA, 0xC2, 0xCA, 0xE2};
// Tags of fixed-width fields are stepped over by their listed size without reading their contents.
constexpr std::uint8_t kSessionTwoBytes[] = {0x03, 0x08, 0x20, 0x48, 0x58, 0x84};
constexpr std::uint8_t kSessionThreeBytes[] = {0x4E, 0xA8};
constexpr std::uint8_t kSessionFourBytes[] = {0x10, 0x28, 0x81};
constexpr std::uint8_t kSessionTimeTag = 0x38;
// Fields with these tags hold a varint number that is skipped.
constexpr std::uint8_t kSessionNumberTags[] = {0x50, 0x60, 0x80, 0x86};
// A byte this large right after the tag is taken as the start of a number rather than a text
// length.
constexpr std::uint8_t kSessionUserNameNumberFrom = 48;  // 0x0A followed by this or more: a number
constexpr std::uint8_t kSessionField2NumberFrom = 25;    // 0x12 likewise
constexpr std::uint8_t kSessionField2 = 0x12;
constexpr std::size_t kSessionLengthBytes = 5;           // up to a shift of 28
constexpr std::string_view kRoomDataStart = "<RoomData>";

template <std::size_t N>
bool among(const std::uint8_t (&set)[N], std::uint8_t v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// Reads past the end yield 0, which lets the decoders look ahead without a bounds check.
std::uint8_t byteAt(std::string_view b, std::size_t i) { return i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0; }

// The bytes [from, to) of the blob as the phone keeps it: followed by one zero byte.
std::string valueOf(std::string_view blob, std::size_t from, std::size_t to) {
    // A start beyond the blob gives an empty value, and the end is clamped, so the one-past-end
    // allowed by decodeList stays in range.
    if (from >= blob.size()) return {};
    to = std::min(to, blob.size());
    std::string v(blob.substr(from, to - from));
    // A value that ends on the terminating zero byte stops there.
    return v;
}

enum class ListVariant { Plain, Social, HeadImage };

std::vector<BlobEntry> decodeList(std::string_view blob, ListVariant variant) {
    std::vector<BlobEntry> out;
    const std::size_t n = blob.size();
    std::size_t p = 0;
    if (variant == ListVariant::Social && n < 3) return out;
    // The leading number field is two bytes, tag and value, and is not reported.
    if (variant == ListVariant::HeadImage && byteAt(blob, 0) == kHeadImageNumberTag) p = 2;
    bool pendingEmptyTag = false;
    // At least three bytes must remain, a tag, a length and one more; a trailing pair is ignored.
    while (p + 2 < n) {
        std::uint8_t tag = byteAt(blob, p);
        if (variant == ListVariant::Plain && among(kSkippedTags, tag)) {
            p += 3;
            continue;
        }
        // A 0x38 while none is pending yields an empty entry and skips two bytes; a second 0x38
        // straight after it is read as an ordinary field.
        if (variant == ListVariant::Social && tag == kSocialEmptyTag && !pendingEmptyTag) {
            out.push_back({tag, {}});
            p += 2;
            pendingEmptyTag = true;  // the next field keeps this tag
            continue;
        }
        if (pendingEmptyTag) {
            tag = kSocialEmptyTag;
            pendingEmptyTag = false;
        }
        // In the social and head-image lists, a zero length byte is a two-byte empty field; the
        // plain list reads it as a zero-length value instead.
        if (variant != ListVariant::Plain && byteAt(blob, p + 1) == 0) {
            out.push_back({tag, {}});
            p += 2;
            continue;
        }
        std::size_t used = 0;
        const std::uint64_t length = readVarint(blob, p + 1, kLengthVarintBytes, used);
        if (used == 0) break;
        const std::size_t start = p + 1 + used;
        const std::uint64_t end = static_cast<std::uint64_t>(start) + length;
        // The value may reach one byte past the blob since valueOf clamps it; anything longer ends
        // the list. E.g. "\x0a\x03abc": tag 0x0a, length 3, value "abc", p becomes 5 and the loop
        // ends.
        if (end > static_cast<std::uint64_t>(n) + 1) break;
        out.push_back({tag, valueOf(blob, start, static_cast<std::size_t>(end))});
        p = static_cast<std::size_t>(end);
    }
    return out;
}

}  // namespace

// Little-endian base-128: each byte adds its low seven bits and a clear high bit ends the number,
// so 0x96 0x01 gives 0x16 + (1 << 7) = 150 with used 2. used stays 0 only when pos is at or past
// the end, and reading stops after maxBytes even if the high bit is still set.
std::uint64_t readVarint(std::string_view bytes, std::size_t pos, std::size_t maxBytes, std::size_t& used) {
    std::uint64_t v = 0;
    used = 0;
    for (std::size_t i = 0; i < maxBytes && pos + i < bytes.size(); ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(bytes[pos + i]);
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        used = i + 1;
        if (!(b & 0x80)) break;
    }
    return v;
}

std::vector<BlobEntry> decodeFieldList(std::string_view blob) { return decodeList(blob, ListVariant::Plain); }
std::vector<BlobEntry> decodeSocialList(std::string_view blob) { return decodeList(blob, ListVariant::Social); }
std::vector<BlobEntry> decodeHeadImageList(std::string_view blob) { return decodeList(blob, ListVariant::HeadImage); }

ProfileFields decodeProfile(std::string_view blob) {
    ProfileFields f;
    const std::size_t n = blob.size();
    if (n < kProfileMinBytes) return f;
    f.decoded = true;
    auto signedAt = [&](std::size_t i) { return static_cast<int>(static_cast<std::int8_t>(byteAt(blob, i))); };
    auto part = [&](std::size_t from, int length) {
        return from < n ? std::string(blob.substr(from, std::min<std::size_t>(static_cast<std::size_t>(length), n - from)))
                        : std::string();
    };
    f.gender = signedAt(kProfileGender);
    // An out-of-range gender falls back to 1.
    if (f.gender < 0 || f.gender > 2) f.gender = 1;
    const int countryLength = signedAt(kProfileCountryLength);
    if (countryLength < 1 || countryLength > kProfileMaxPartLength) return f;
    f.region = part(kProfileCountry, countryLength);
    // One byte, the next field's tag, sits between the country text and the province length.
    std::size_t q = kProfileCountry + 1 + static_cast<std::size_t>(countryLength);
    if (q >= n) return f;
    const int provinceLength = signedAt(q);
    if (provinceLength > 0) {
        f.region += "/" + part(q + 1, provinceLength);
        q += static_cast<std::size_t>(provinceLength);
    }
    // After the province text come a tag and then the city length, hence q + 2; q then moves onto
    // that length byte.
    const int cityLength = signedAt(q + 2);
    q += 2;
    if (q >= n) return f;
    if (cityLength >= 1 && cityLength <= kProfileMaxPartLength) {
        f.region += " " + part(q + 1, cityLength);
        q += static_cast<std::size_t>(cityLength);
    }
    // The signature: the text after its tag and length, up to a zero byte, never longer
    // than its length says (the fields after it are not text).
    const std::size_t from = q + 3;
    if (from >= n) return f;
    std::size_t used = 0;
    // The signature's tag is at q + 1 and its length at q + 2. That length limits the text only
    // when it fits in one byte; otherwise the text runs to the first zero byte or the blob's end.
    const std::uint64_t length = readVarint(blob, q + 2, kLengthVarintBytes, used);
    std::size_t end = n;
    if (used == 1 && length > 0) end = std::min<std::size_t>(n, from + static_cast<std::size_t>(length));
    const std::size_t zero = blob.find('\0', from);
    if (zero != std::string_view::npos) end = std::min(end, zero);
    f.signature = std::string(blob.substr(from, end - from));
    return f;
}

SessionData decodeSession(std::string_view b) {
    SessionData s;
    const std::size_t n = b.size();
    bool timeTaken = false;
    std::size_t p = 0;
    // Always advances at least one byte, so a truncated number cannot stall the walk.
    auto skipVarint = [&](std::size_t at) {
        std::size_t used = 0;
        readVarint(b, at, kSessionLengthBytes, used);
        return at + std::max<std::size_t>(used, 1);
    };
    // Looks for a zero byte among the next length bytes, clamped to the blob; a span with one is
    // not treated as text.
    auto hasZero = [&](std::size_t from, std::size_t length) {
        if (from >= n) return false;
        return b.substr(from, std::min(length, n - from)).find('\0') != std::string_view::npos;
    };
    while (p + 2 < n) {
        const std::uint8_t tag = byteAt(b, p);
        if (among(kSessionOneByte, tag)) { p += 1; continue; }
        if (among(kSessionTwoBytes, tag)) { p += 2; continue; }
        if (among(kSessionThreeBytes, tag)) { p += 3; continue; }
        if (among(kSessionFourBytes, tag)) { p += 4; continue; }
        // Only the first time field counts; later ones are skipped over.
        if (tag == kSessionTimeTag) {
            std::size_t used = 0;
            const std::uint64_t v = readVarint(b, p + 1, kSessionLengthBytes, used);
            if (!timeTaken) s.time = static_cast<std::int64_t>(v);
            timeTaken = true;
            p += 1 + std::max<std::size_t>(used, 1);
            continue;
        }
        if (among(kSessionNumberTags, tag)) { p = skipVarint(p + 1); continue; }
        if (tag == kSessionUserName || tag == kSessionField2) {
            const std::uint8_t next = byteAt(b, p + 1);
            const std::uint8_t numberFrom = tag == kSessionUserName ? kSessionUserNameNumberFrom : kSessionField2NumberFrom;
            if (next >= numberFrom) { p = skipVarint(p + 1); continue; }
            // A zero inside the span the next byte would declare means this is no text field, so
            // only the tag and that byte are skipped.
            if (hasZero(p + 2, next)) { p += 2; continue; }
        }
        // A text field.
        std::size_t used = 0;
        const std::uint64_t length = readVarint(b, p + 1, kSessionLengthBytes, used);
        // The start is at least two bytes past p, so every text-field path moves forward.
        const std::size_t start = p + 1 + std::max<std::size_t>(used, 1);
        if (length == 0) {
            if (tag == kSessionText) {
                s.entries.push_back({tag, {}});
                s.found = true;
            }
            p = start;
            continue;
        }
        if (length == 1 && byteAt(b, start) == 0) { p += 2; continue; }
        // For a length past the end or a value holding a zero byte, scanning resumes just after
        // the length, so the bytes of that value are read as tags.
        if (static_cast<std::uint64_t>(start) + length > n || hasZero(start, static_cast<std::size_t>(length))) {
            p = start;
            continue;
        }
        std::string value(b.substr(start, static_cast<std::size_t>(length)));
        p = start + static_cast<std::size_t>(length);
        // Remarks holding RoomData XML are dropped.
        if (tag == kSessionRemark && value.rfind(kRoomDataStart, 0) == 0) continue;
        if (tag == kSessionText) s.found = true;
        s.entries.push_back({tag, std::move(value)});
    }
    // Fallback: find the XML start and look 2 to 4 bytes back for the text tag followed by a
    // length that ends right there, clamping the value to the blob. With a two-byte length, for
    // example, the tag sits three bytes before "<?xml".
    if (!s.found) {
        std::size_t x = b.find("<?xml");
        if (x == std::string_view::npos) x = b.find("<msg");
        if (x != std::string_view::npos) {
            for (std::size_t back = 2; back <= 4; ++back) {
                if (x < back || byteAt(b, x - back) != kSessionText) continue;
                std::size_t used = 0;
                const std::uint64_t length = readVarint(b, x - back + 1, kSessionLengthBytes, used);
                const std::size_t start = x - back + 1 + used;
                if (used == 0 || start > n) break;
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, n - start));
                s.entries.push_back({kSessionText, std::string(b.substr(start, take))});
                s.found = true;
                break;
            }
        }
    }
    return s;
}

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets length to the digest size, 16 for MD5, so out has 32 characters, each byte
    // giving its high nibble and then its low one.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace quillmar::messenger
