/*
 * Parses a keybag, given as a run of tag-length-value blocks, into the keybag's own attributes and
 * a list of class keys, and finds a class key by its protection class. parseKeybag walks the bytes
 * once. The first UUID block names the keybag, and each later UUID opens a new class key; the
 * CLAS, WRAP, KTYP and WPKY blocks after it fill that key. A malformed block or a missing
 * requirement yields ok false, a reason and an empty Keybag, so callers never see a partly filled
 * one.
 */
#include "backup/Keybag.h"

#include <cctype>

namespace quillmar::backup {

namespace {

// The caller must make four bytes readable at p; for example 00 00 01 00 gives 256.
uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Every byte must be an ASCII upper-case letter or digit, so a header read from misaligned or
// garbage bytes is refused rather than skipped.
bool wellFormedTag(std::string_view tag) {
    for (char c : tag) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isupper(u) && !std::isdigit(u)) return false;
    }
    return true;
}

// Tags whose value is a 32-bit integer.
bool isIntegerTag(std::string_view tag) {
    static constexpr std::string_view kIntegers[] = {"VERS", "TYPE", "WRAP", "ITER", "DPWT", "DPIC", "CLAS", "KTYP"};
    for (std::string_view t : kIntegers)
        if (t == tag) return true;
    return false;
}

// Tags that belong to a class key once the first class key has begun.
bool isClassKeyTag(std::string_view tag) {
    return tag == "CLAS" || tag == "WRAP" || tag == "KTYP" || tag == "WPKY" || tag == "PBKY";
}

}  // namespace

// Returns the first class key with that class, or nullptr; the pointer stays valid only while
// classKeys is not changed.
const ClassKey* Keybag::classKey(uint32_t protectionClass) const {
    for (const ClassKey& k : classKeys)
        if (k.protectionClass == protectionClass) return &k;
    return nullptr;
}

KeybagParse parseKeybag(std::string_view bytes) {
    KeybagParse out;
    // Clears the keybag so a refused parse carries no partial data, then returns a copy of out for
    // the caller to return.
    auto refuse = [&](std::string why) {
        out.ok = false;
        out.problem = std::move(why);
        out.keybag = Keybag{};
        return out;
    };
    Keybag& kb = out.keybag;
    bool haveUuid = false, haveSalt = false, haveIter = false, haveWrap = false;
    // Stays null until the second UUID block; while it is null, CLAS, KTYP and WPKY are refused.
    ClassKey* current = nullptr;
    size_t pos = 0, blocks = 0;
    while (pos < bytes.size()) {
        // Bounds the work on input made of very many tiny blocks.
        if (++blocks > kMaxKeybagBlocks) return refuse("keybag has too many blocks");
        // Block header: tag at +0, big-endian length at +4, value at +8.
        if (bytes.size() - pos < kKeybagTagBytes + kKeybagLengthBytes)
            return refuse("keybag block header cut off at byte " + std::to_string(pos));
        const std::string_view tag = bytes.substr(pos, kKeybagTagBytes);
        const uint32_t length = bigEndian32(reinterpret_cast<const unsigned char*>(bytes.data() + pos + kKeybagTagBytes));
        pos += kKeybagTagBytes + kKeybagLengthBytes;
        if (!wellFormedTag(tag)) return refuse("keybag block at byte " + std::to_string(pos - 8) + " has no tag");
        // Checks the length against the remaining byte count rather than pos + length, so a huge
        // length cannot overflow; pos never exceeds the size here.
        if (length > bytes.size() - pos)
            return refuse("keybag block " + std::string(tag) + " runs past the end");
        const std::string_view value = bytes.substr(pos, length);
        pos += length;
        const std::string tagText(tag);
        uint32_t number = 0;
        // Integer tags are decoded before dispatch; for example VERS with value 00 00 00 03 gives
        // 3, and any length other than 4 is refused.
        if (isIntegerTag(tag)) {
            if (length != 4) return refuse("keybag block " + tagText + " is not a 32-bit integer");
            number = bigEndian32(reinterpret_cast<const unsigned char*>(value.data()));
        }
        if (tag == "UUID") {
            if (length != kKeybagUuidBytes) return refuse("keybag UUID has a wrong length");
            if (!haveUuid) {
                kb.uuid = std::string(value);
                haveUuid = true;
            } else {
                kb.classKeys.push_back(ClassKey{});
                current = &kb.classKeys.back();
                current->uuid = std::string(value);
            }
        } else if (current && isClassKeyTag(tag)) {
            if (tag == "CLAS") current->protectionClass = number;
            else if (tag == "WRAP") current->wrap = number;
            else if (tag == "KTYP") current->keyType = number;
            else if (tag == "WPKY") {
                if (length != kWrappedKeyBytes) return refuse("keybag class key WPKY has a wrong length");
                current->wrappedKey = std::string(value);
            }
            // PBKY (a public key of asymmetric classes) is not needed for backups.
        } else if (tag == "WPKY" || tag == "CLAS" || tag == "KTYP") {
            return refuse("keybag class key block " + tagText + " before the first class key");
        } else if (tag == "VERS") kb.version = number;
        else if (tag == "TYPE") kb.type = number;
        else if (tag == "WRAP" && !haveWrap) {
            kb.wrap = number;
            haveWrap = true;
        } else if (tag == "SALT") {
            if (length == 0) return refuse("keybag SALT is empty");
            kb.salt = std::string(value);
            haveSalt = true;
        } else if (tag == "ITER") {
            kb.iterations = number;
            haveIter = true;
        } else if (tag == "DPSL") kb.passcodeSalt = std::string(value);
        else if (tag == "DPIC") kb.passcodeIterations = number;
        // Anything else (HMCK, DPWT, newer attributes) is not needed to unlock.
    }
    // These checks run after the loop because the blocks may come in any order.
    if (!haveUuid) return refuse("keybag has no UUID");
    if (!haveSalt || !haveIter) return refuse("keybag has no SALT or ITER");
    if (kb.iterations == 0) return refuse("keybag ITER is 0");
    if (!kb.passcodeSalt.empty() && kb.passcodeIterations == 0) return refuse("keybag DPIC is 0");
    bool anyPasscodeKey = false;
    for (const ClassKey& k : kb.classKeys) {
        // A class key counts only with the passcode wrap bit set and a wrapped key of full length.
        if ((k.wrap & kWrapPasscode) && k.wrappedKey.size() == kWrappedKeyBytes) anyPasscodeKey = true;
    }
    if (!anyPasscodeKey) return refuse("keybag has no class key wrapped with the password");
    out.ok = true;
    return out;
}

}  // namespace quillmar::backup
