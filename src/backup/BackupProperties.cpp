/*
 * Reads the two top-level backup property lists into plain value structs, giving empty fields
 * instead of errors when they are damaged. Info.plist goes to the Plist decoder when it starts
 * with the binary magic. Otherwise each field is found by a text search for the first string or
 * date tag after its key, with entities decoded. Manifest.plist always goes to the decoder, and
 * its readable flag is set only once decoding succeeds. Both files are read through ReadSmallFile,
 * which refuses anything over its limit before reading.
 */
#include "backup/BackupProperties.h"

#include <any>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "backup/Plist.h"

namespace fs = std::filesystem;

namespace quillmar::backup {

namespace {

// The text between `open` and `close` after the first occurrence of `key`.
std::string ValueAfter(std::string_view text, std::string_view key, std::string_view open, std::string_view close) {
    // Each search starts after the previous match, so the value is the first open tag after the
    // key: <key>Device Name</key><string>Pad</string> gives Pad. A missing key, open tag or close
    // tag gives an empty string.
    const size_t k = text.find(key);
    if (k == std::string_view::npos) return {};
    const size_t o = text.find(open, k + key.size());
    if (o == std::string_view::npos) return {};
    const size_t start = o + open.size();
    const size_t c = text.find(close, start);
    if (c == std::string_view::npos) return {};
    return std::string(text.substr(start, c - start));
}

// Replaces the five XML entities that may appear in a <string> value.
std::string DecodeEntities(std::string s) {
    // &amp; is replaced last so escaped entities lose only one level: &amp;lt; becomes &lt;, not
    // <. Each search resumes one character after the previous replacement.
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::char_traits<char>::length(from), to);
    }
    return s;
}

int64_t ParseUtcDate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // All six fields must scan, or the result is 0. Values that Plist::Date rejects with a
    // Plist::Error also give 0.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
    try {
        Plist::Date date;
        date.set(y, mo, d, h, mi, s);
        return date.timeAsEpoch();
    } catch (const Plist::Error&) {
        return 0;
    }
}

std::string StringOf(const Plist::Dictionary& d, const char* key) {
    const auto it = d.find(key);
    if (it == d.end()) return {};
    // A missing key and a value of another type both give an empty string.
    if (const auto* s = std::any_cast<std::string>(&it->second)) return *s;
    return {};
}

InfoValues FromBinary(std::string_view bytes) {
    InfoValues v;
    Plist::Dictionary d;
    // A list that does not decode, or whose decoder throws bad_any_cast, leaves every field empty
    // and lastBackup at 0.
    try {
        Plist::readBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), d);
    } catch (const Plist::Error&) {
        return v;
    } catch (const std::bad_any_cast&) {
        return v;
    }
    v.deviceName = StringOf(d, "Device Name");
    v.displayName = StringOf(d, "Display Name");
    v.systemVersion = StringOf(d, "Product Version");
    v.productType = StringOf(d, "Product Type");
    if (const auto it = d.find("Last Backup Date"); it != d.end()) {
        // The binary path fills lastBackup straight from the date value and leaves lastBackupText
        // empty.
        if (const auto* date = std::any_cast<Plist::Date>(&it->second)) v.lastBackup = date->timeAsEpoch();
    }
    return v;
}

}  // namespace

InfoValues ParseInfoPlist(std::string_view bytes) {
    // Only the exact eight-byte magic selects the binary decoder.
    if (bytes.substr(0, 8) == "bplist00") return FromBinary(bytes);
    // The text ends at the first zero byte.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    InfoValues v;
    v.deviceName = DecodeEntities(ValueAfter(text, "<key>Device Name</key>", "<string>", "</string>"));
    v.displayName = DecodeEntities(ValueAfter(text, "<key>Display Name</key>", "<string>", "</string>"));
    // The date text is kept raw, without entity decoding, and is parsed separately below.
    v.lastBackupText = ValueAfter(text, "<key>Last Backup Date</key>", "<date>", "</date>");
    v.systemVersion = DecodeEntities(ValueAfter(text, "<key>Product Version</key>", "<string>", "</string>"));
    v.productType = DecodeEntities(ValueAfter(text, "<key>Product Type</key>", "<string>", "</string>"));
    v.lastBackup = ParseUtcDate(v.lastBackupText);
    return v;
}


std::optional<std::string> ReadSmallFile(const fs::path& file, uintmax_t limit) {
    std::error_code ec;
    // The size is checked before anything is read. An empty file reads as an empty string, not
    // nullopt.
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::optional<InfoValues> ReadInfoPlist(const fs::path& folder) {
    const auto bytes = ReadSmallFile(folder / "Info.plist");
    if (!bytes) return std::nullopt;
    return ParseInfoPlist(*bytes);
}

ManifestValues ReadManifestPlist(const fs::path& folder) {
    ManifestValues v;
    const auto bytes = ReadSmallFile(folder / "Manifest.plist");
    if (!bytes || bytes->empty()) return v;
    Plist::Dictionary d;
    try {
        Plist::readBuffer(bytes->data(), static_cast<int64_t>(bytes->size()), d);
    } catch (const Plist::Error&) {
        return v;
    } catch (const std::bad_any_cast&) {
        return v;
    }
    // Set only after decoding succeeded. The fields below keep their defaults when their keys are
    // missing or hold another type.
    v.readable = true;
    if (const auto it = d.find("IsEncrypted"); it != d.end()) {
        // Accepted as a boolean, or as an integer where any non-zero value means encrypted.
        if (const auto* b = std::any_cast<bool>(&it->second)) v.isEncrypted = *b;
        if (const auto* n = std::any_cast<int64_t>(&it->second)) v.isEncrypted = *n != 0;
    }
    // Gives the bytes of a data value, or an empty string when the key is missing or holds another
    // type.
    auto data = [&](const char* key) {
        const auto it = d.find(key);
        const auto* bytes = it == d.end() ? nullptr : std::any_cast<Plist::Data>(&it->second);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    v.keybag = data("BackupKeyBag");
    v.manifestKey = data("ManifestKey");
    return v;
}

// An unreadable or undecodable Manifest.plist counts as not encrypted.
bool IsEncryptedBackup(const fs::path& folder) { return ReadManifestPlist(folder).isEncrypted; }

}  // namespace quillmar::backup
