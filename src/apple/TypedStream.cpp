#include "apple/TypedStream.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "backup/Plist.h"

namespace quillmar::apple {

namespace {

constexpr std::uint8_t kVersion = 4;
constexpr std::string_view kSignature = "streamtyped";
constexpr std::string_view kKeyedArchiveMagic = "bplist00";

// Tokens (as unsigned bytes) and the integer forms.
constexpr std::uint8_t kInt16Follows = 0x81;
constexpr std::uint8_t kInt32Follows = 0x82;
constexpr std::uint8_t kRealFollows = 0x83;
constexpr std::uint8_t kNew = 0x84;
constexpr std::uint8_t kNil = 0x85;
constexpr std::uint8_t kEnd = 0x86;
constexpr std::int64_t kReferenceBase = -110;  // 0x92 as a signed byte: index 0

// Bounds: an attributed string of a message is a few kilobytes.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxTableEntries = 4096;
constexpr std::size_t kMaxValues = 100000;
constexpr std::string_view kStringClasses[] = {"NSString", "NSMutableString"};

struct Failure {};

class Reader {
public:
    explicit Reader(std::string_view bytes) : p_(bytes) {}

    std::string read() {
        try {
            header();
            // Top-level values come in groups like an object's: a type string, then one
            // value per type character.
            while (at_ < p_.size() && !found_) {
                const int types = sharedString();
                if (types < 0) break;
                const std::string typeText = strings_[static_cast<std::size_t>(types)];
                for (char type : typeText) value(type, 0);
            }
        } catch (const Failure&) {
            // A stream that cannot be followed: what was read so far stands.
        }
        return text_;
    }

private:
    struct Class {
        std::string name;
        int super = -1;  // index into objects_, -1 none
    };
    struct Entry {
        bool isClass = false;
        Class cls;
    };

    std::uint8_t peek() const {
        if (at_ >= p_.size()) throw Failure{};
        return static_cast<std::uint8_t>(p_[at_]);
    }
    std::uint8_t byte() {
        const std::uint8_t b = peek();
        ++at_;
        return b;
    }
    std::string_view take(std::uint64_t n) {
        if (n > p_.size() - at_) throw Failure{};
        const std::string_view out = p_.substr(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return out;
    }
    std::uint64_t littleEndian(std::size_t n) {
        const std::string_view b = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
        return v;
    }
    // An integer whose first byte is `first` (already taken).
    std::int64_t integerFrom(std::uint8_t first) {
        if (first == kInt16Follows) return static_cast<std::int16_t>(littleEndian(2));
        if (first == kInt32Follows) return static_cast<std::int32_t>(littleEndian(4));
        return static_cast<std::int8_t>(first);
    }
    std::int64_t integer() { return integerFrom(byte()); }
    std::uint64_t length() {
        const std::int64_t n = integer();
        if (n < 0) throw Failure{};
        return static_cast<std::uint64_t>(n);
    }
    std::size_t reference(std::uint8_t first, std::size_t tableSize) {
        const std::int64_t index = integerFrom(first) - kReferenceBase;
        if (index < 0 || static_cast<std::uint64_t>(index) >= tableSize) throw Failure{};
        return static_cast<std::size_t>(index);
    }
    void count() {
        if (++values_ > kMaxValues) throw Failure{};
    }

    void header() {
        if (byte() != kVersion) throw Failure{};
        if (take(length()) != kSignature) throw Failure{};
        integer();  // the system version
    }

    // A shared string: its index in strings_, or -1 for nil.
    int sharedString() {
        const std::uint8_t t = byte();
        if (t == kNil) return -1;
        if (t == kNew) {
            if (strings_.size() >= kMaxTableEntries) throw Failure{};
            strings_.emplace_back(take(length()));
            return static_cast<int>(strings_.size() - 1);
        }
        return static_cast<int>(reference(t, strings_.size()));
    }

    // A class: its index in objects_, or -1 for nil.
    int classRef(int depth) {
        if (depth > kMaxDepth) throw Failure{};
        const std::uint8_t t = byte();
        if (t == kNil) return -1;
        if (t != kNew) {
            const std::size_t i = reference(t, objects_.size());
            if (!objects_[i].isClass) throw Failure{};
            return static_cast<int>(i);
        }
        const int name = sharedString();
        if (name < 0) throw Failure{};
        integer();  // the class version
        if (objects_.size() >= kMaxTableEntries) throw Failure{};
        objects_.push_back({true, {strings_[static_cast<std::size_t>(name)], -1}});
        const int self = static_cast<int>(objects_.size() - 1);
        // A superclass is defined after its class and only refers backwards: no cycle.
        const int super = classRef(depth + 1);
        objects_[static_cast<std::size_t>(self)].cls.super = super;
        return self;
    }

    bool isStringClass(int cls) const {
        for (int guard = 0; cls >= 0 && guard < kMaxDepth; ++guard) {
            const Entry& e = objects_[static_cast<std::size_t>(cls)];
            for (std::string_view name : kStringClasses)
                if (e.cls.name == name) return true;
            cls = e.cls.super;
        }
        return false;
    }

    void object(int depth) {
        if (depth > kMaxDepth) throw Failure{};
        const std::uint8_t t = byte();
        if (t == kNil) return;
        if (t != kNew) {
            reference(t, objects_.size());  // an object read before: nothing new
            return;
        }
        if (objects_.size() >= kMaxTableEntries) throw Failure{};
        objects_.push_back({});
        const int cls = classRef(depth + 1);
        const bool isString = isStringClass(cls);
        // Groups of values until the end token.
        while (peek() != kEnd) {
            const int types = sharedString();
            if (types < 0) throw Failure{};
            const std::string typeText = strings_[static_cast<std::size_t>(types)];
            for (char type : typeText) {
                if (isString && type == '+' && !found_) {
                    count();
                    stringValue();
                    continue;
                }
                value(type, depth + 1);
            }
        }
        ++at_;  // the end token
    }

    // The message text. A length past the end (seen on real phones) keeps the bytes up
    // to the object's end token, and reading stops there: the rest cannot be trusted.
    void stringValue() {
        const std::uint64_t n = length();
        found_ = true;
        if (n <= p_.size() - at_) {
            text_ = std::string(take(n));
            return;
        }
        const std::size_t end = std::min(p_.find(static_cast<char>(kEnd), at_), p_.size());
        text_ = std::string(p_.substr(at_, end - at_));
        throw Failure{};
    }

    void value(char type, int depth) {
        count();
        switch (type) {
        case '@': object(depth); return;
        case '#': classRef(depth); return;
        case '+': take(length()); return;
        case '*':
        case ':': sharedString(); return;
        case 'c': case 'C': case 's': case 'S': case 'i': case 'I':
        case 'l': case 'L': case 'q': case 'Q': integer(); return;
        case 'f':
        case 'd':
            if (peek() == kRealFollows) {
                ++at_;
                take(type == 'f' ? 4 : 8);
            } else {
                integer();
            }
            return;
        default: throw Failure{};  // arrays, structures, pointers: not in message bodies
        }
    }

    std::string_view p_;
    std::size_t at_ = 0;
    std::vector<std::string> strings_;
    std::vector<Entry> objects_;
    std::size_t values_ = 0;
    std::string text_;
    bool found_ = false;
};

// A keyed archive (NSKeyedArchiver, a binary property list): the "NS.string" of the
// first object that has one.
std::string keyedArchiveText(std::string_view blob) {
    try {
        Plist::Dictionary root;
        Plist::readBuffer(blob.data(), static_cast<int64_t>(blob.size()), root);
        const auto objects = root.find("$objects");
        if (objects == root.end() || objects->second.type() != typeid(Plist::Array)) return {};
        for (const auto& item : std::any_cast<const Plist::Array&>(objects->second)) {
            if (item.type() != typeid(Plist::Dictionary)) continue;
            const auto& dict = std::any_cast<const Plist::Dictionary&>(item);
            const auto s = dict.find("NS.string");
            if (s != dict.end() && s->second.type() == typeid(std::string))
                return std::any_cast<const std::string&>(s->second);
        }
    } catch (...) {
        // Not a readable keyed archive: no text.
    }
    return {};
}

}  // namespace

std::string attributedBodyText(std::string_view blob) {
    if (blob.substr(0, kKeyedArchiveMagic.size()) == kKeyedArchiveMagic) return keyedArchiveText(blob);
    return Reader(blob).read();
}

}  // namespace quillmar::apple
