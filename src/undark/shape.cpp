// The table shapes of the carving codes: column counts, signature types, windows, start
// columns and the serial types each ruled column accepts. Column numbers are positions in
// the table as the code's layout has it (0 = the rowid alias, or the first column where
// the key comes last).
#include "undark/shape.h"

namespace undark {

namespace {

// Serial types by short name, for the rule lists below.
constexpr int Null = kSerialNull, I8 = kSerialInt8, I16 = kSerialInt16, I24 = kSerialInt24,
              I32 = kSerialInt32, I64 = kSerialInt64, Real = kSerialReal, Zero = kSerialZero,
              One = kSerialOne, Guid = kSerialText36;
// The integer types a small count, flag or kind takes (no content beyond 4 bytes).
constexpr std::initializer_list<int> kSmallInts = {I8, I16, I24, I32, Zero, One};
// A row number or small positive count: 1 to 3 bytes, or the constant 1.
constexpr std::initializer_list<int> kPositive = {I8, I16, I24, One};
// Flags: the constants 0 and 1.
constexpr std::initializer_list<int> kFlag = {Zero, One};
// Core Data's own columns (Z_ENT, Z_OPT): one or two bytes, or a constant.
constexpr std::initializer_list<int> kCoreDataSmall = {I8, I16, Zero, One};
// Core Data timestamps: a double, a small integer, or null.
constexpr std::initializer_list<int> kCoreDataTime = {Null, I8, I16, Real};
// A time in seconds stored as a 32-bit integer.
constexpr std::initializer_list<int> kSeconds = {I32};

// Both ends are included: from 3 to 7 appends five rules, for columns 3, 4, 5, 6 and 7.
void setRange(Shape& s, int from, int to, const Rule& r) {
    for (int c = from; c <= to; ++c) s.rules.emplace_back(c, r);
}
// Rules are appended to s.rules, not replaced.
void setCols(Shape& s, std::initializer_list<int> cols, const Rule& r) {
    for (int c : cols) s.rules.emplace_back(c, r);
}

// Column rules shared by the three ZICCLOUDSYNCINGOBJECT layouts (codes 14 to 16): the
// Core Data columns and flags at the start, then the layout's own timestamp, 32-bit,
// text and identifier columns.
void noteRules(Shape& s, std::initializer_list<int> timeCols, int int32Col, int textCol, int guidCol) {
    // Column positions that the three note layouts share.
    constexpr int kEnt = 1, kOpt = 2, kFirstFlag = 3, kLastFlag = 7, kOwnerFlag = 10;
    setCols(s, {kEnt, kOpt}, only(kCoreDataSmall));
    // Flag columns 3 to 7 take a one-byte integer or the constants 0 and 1, like the owner flag at
    // column 10.
    setRange(s, kFirstFlag, kLastFlag, only({I8, Zero, One}));
    setCols(s, {kOwnerFlag}, only({I8, Zero, One}));
    setCols(s, timeCols, only(kCoreDataTime));
    // The layout's 32-bit column also admits null.
    setCols(s, {int32Col}, only({Null, I32}));
    setCols(s, {textCol}, textOnly());
    // The identifier column takes orExact85 together with Null.
    setCols(s, {guidCol}, orExact85({Null}));
}

}  // namespace

// Builds a fresh shape for a carving code: each case first calls def, then adds its column rules
// and options. A code without a case gets nullptr.
std::shared_ptr<const Shape> makeShape(CarvingCode code) {
    auto s = std::make_shared<Shape>();
    // The code's column count, signature types (the first typed column's), window, start
    // column and how the start is located.
    const auto def = [&](int columns, std::initializer_list<int> sig, int window, int start,
                         Locate locate = Locate::Plain) {
        s->defaultColumns = columns;
        // Each listed type is set in the signature table. signatureByte ends up as the last type
        // listed, and signatureCount as the list's length.
        for (int t : sig) {
            s->signature[static_cast<std::size_t>(t)] = true;
            s->signatureByte = static_cast<std::uint8_t>(t);
        }
        s->signatureCount = static_cast<int>(sig.size());
        s->window = window;
        s->startColumn = start;
        s->locate = locate;
    };
    // Most codes use the default window.
    constexpr int kWindow = kDefaultWindow;
    // Codes whose key column comes first look one byte further, or exactly at the match.
    constexpr int kKeyFirstWindow = 7, kExactWindow = 1, kQqWindow = 8;
    switch (code) {
        case CarvingCode::QqSearchMessage: {
            constexpr int kMsgId = 1, kMsgTime = 3, kFirstCount = 4, kSecondCount = 5, kThirdCount = 7,
                          kDeleted = 10, kFirstEmpty = 11, kSecondEmpty = 12;
            // Thirteen columns, started at column 1, whose signature types are those kPositive
            // gives the message id in that column.
            def(13, {I8, I16, I24, One}, kWindow, 1);
            setCols(*s, {kMsgId}, only(kPositive));
            setCols(*s, {kMsgTime}, only(kSeconds));
            setCols(*s, {kFirstCount, kSecondCount, kThirdCount}, only({I16, I24, I32, Zero, One}));
            setCols(*s, {kDeleted}, only(kFlag));
            setCols(*s, {kFirstEmpty, kSecondEmpty}, only({Null}));
            break;
        }
        case CarvingCode::WeChatSearchContent: {
            constexpr int kNameId = 1, kLocalId = 2, kTime = 3, kFlagCol = 5, kFirstEmpty = 6, kSecondEmpty = 7;
            def(8, {I8, I16, One}, kWindow, 1);
            setCols(*s, {kNameId}, only({I8, I16, One}));
            setCols(*s, {kLocalId}, only(kPositive));
            setCols(*s, {kTime}, only(kSeconds));
            setCols(*s, {kFlagCol}, only(kFlag));
            setCols(*s, {kFirstEmpty, kSecondEmpty}, only({Null}));
            break;
        }
        case CarvingCode::WeChatSearchUser: {
            constexpr int kFirstFlag = 1, kUserName = 2, kSecondFlag = 3, kFirstKind = 4, kSecondKind = 5;
            def(6, {Real, Zero, One}, kWindow, 1);
            s->readKey = true;
            setCols(*s, {kFirstFlag, kSecondFlag}, only({I8, Zero, One}));
            setCols(*s, {kUserName}, textOnly());
            setCols(*s, {kFirstKind, kSecondKind}, only({I8, I16, Zero, One}));
            break;
        }
        case CarvingCode::QqFriendMessage: {
            constexpr int kMsgTime = 2, kFirstFlag = 3, kSecondFlag = 4, kThirdFlag = 5, kFourthFlag = 7,
                          kFirstZero = 8, kSecondZero = 9;
            // Fifty-one columns, started at column 2, the message time, which is why the signature
            // is I32, the same type kSeconds allows there. The start is located with ByteBefore.
            def(51, {I32}, kQqWindow, 2, Locate::ByteBefore);
            setCols(*s, {kMsgTime}, only(kSeconds));
            setCols(*s, {kFirstFlag, kSecondFlag, kThirdFlag, kFourthFlag}, only(kFlag));
            setCols(*s, {kFirstZero, kSecondZero}, only({Zero}));
            break;
        }
        case CarvingCode::QqGroupMessage: {
            constexpr int kFirstTime = 1, kKind = 2, kSecondTime = 3, kFirstFlag = 4, kSecondFlag = 7,
                          kMsgFlag = 8;
            // Column 1 is the first time, so the I32 signature matches its kSeconds rule.
            def(25, {I32}, kQqWindow, 1);
            setCols(*s, {kFirstTime, kSecondTime}, only(kSeconds));
            setCols(*s, {kKind}, only({I16, I24, I32, Zero, One}));
            setCols(*s, {kFirstFlag, kSecondFlag, kMsgFlag}, only(kFlag));
            break;
        }
        case CarvingCode::NoteData: {
            constexpr int kEnt = 1, kOpt = 2, kOwner = 3, kFirstEmpty = 4, kSecondEmpty = 5;
            def(7, {I8}, kWindow, 1);
            setCols(*s, {kEnt, kOpt, kOwner}, only({I8, One}));
            setCols(*s, {kFirstEmpty, kSecondEmpty}, only({Null}));
            break;
        }
        case CarvingCode::ContactSearch: {
            constexpr int kNumbers = 17;  // the person's numbers as one text: never null
            // No signature: the empty list leaves signatureCount at 0. Columns without a rule fall
            // to others, text or null.
            def(26, {}, kWindow, 1, Locate::NoSignature);
            s->zeroByteDrops = true;
            s->anchored = true;
            s->others = orText({Null});
            setCols(*s, {kNumbers}, notNull());
            break;
        }
        case CarvingCode::Message: {
            constexpr int kGuid = 1, kHandleId = 5, kAccountGuid = 13, kDate = 15, kDateRead = 16;
            // The signature is the 36-byte text type of column 1, the start column kGuid.
            def(60, {Guid}, kWindow, kGuid);
            setCols(*s, {kHandleId}, only(kPositive));
            setCols(*s, {kAccountGuid}, exact85());
            setCols(*s, {kDate}, only({I32, I64}));
            setCols(*s, {kDateRead}, only({I32, I64, Zero}));  // nanoseconds since iOS 11: 8 bytes
            break;
        }
        case CarvingCode::Call: {
            constexpr int kEnt = 1, kDate = 12, kLayoutColumn = 18, kLayoutFollower = 19;
            def(21, {I8}, kWindow, 1);
            setCols(*s, {kEnt}, only(kPositive));
            setCols(*s, {kDate}, only({Real}));
            // Columns 18 and 19 are handled as specials rather than by serial-type rules.
            s->specials = {{kLayoutColumn, Special::LayoutSwitch}, {kLayoutFollower, Special::LayoutFollow}};
            break;
        }
        case CarvingCode::SafariVisit: {
            constexpr int kHistoryItem = 1, kVisitTime = 2;
            // The signature admits every type in kSmallInts, a wider set than column 1's kPositive
            // rule.
            def(13, kSmallInts, kWindow, 1);
            setCols(*s, {kHistoryItem}, only(kPositive));
            setCols(*s, {kVisitTime}, only({Real}));
            break;
        }
        case CarvingCode::CalendarItem: {
            constexpr int kInt32 = 5, kInt32OrNull = 7, kStartDate = 20, kSummary = 25, kFirstGuid = 27,
                          kSecondGuid = 35;
            def(67, {I32}, kWindow, 1, Locate::FromStart);
            setCols(*s, {kInt32}, only({I32}));
            setCols(*s, {kInt32OrNull}, only({Null, I32}));
            setCols(*s, {kStartDate}, only({I32, Real}));
            setCols(*s, {kSummary}, textOnly());
            setCols(*s, {kFirstGuid, kSecondGuid}, exact85());
            break;
        }
        case CarvingCode::WeChatContactKeyFirst: {
            constexpr int kFirstNumber = 1, kLastNumber = 3, kRowCut = 13;
            // Starts at column 0 with a window of 7, located by LookBack; columns 1 to 3 take
            // small integers.
            def(16, kSmallInts, kKeyFirstWindow, 0, Locate::LookBack);
            setRange(*s, kFirstNumber, kLastNumber, only(kSmallInts));
            // Column 13 carries the EndUnlessZero special.
            s->specials = {{kRowCut, Special::EndUnlessZero}};
            break;
        }
        // The three note layouts differ in column count (106, 119 and 134) and in where their
        // time, 32-bit, text and identifier columns lie.
        case CarvingCode::Note106:
            def(106, kCoreDataSmall, kWindow, 1);
            noteRules(*s, {58, 60, 61, 64}, 62, 67, 74);
            break;
        case CarvingCode::Note119:
            def(119, kCoreDataSmall, kWindow, 1);
            noteRules(*s, {65, 68, 70, 71, 74}, 72, 77, 84);
            break;
        case CarvingCode::Note134:
            def(134, kCoreDataSmall, kWindow, 1);
            noteRules(*s, {68, 71, 73, 74, 75, 78}, 76, 81, 94);
            break;
        // Thirty-four columns; only columns 1, 25 and 31 are ruled.
        case CarvingCode::WhatsAppMessage: {
            constexpr int kEnt = 1, kMessageDate = 25, kText = 31;
            def(34, kCoreDataSmall, kWindow, 1);
            setCols(*s, {kEnt}, only(kCoreDataSmall));
            setCols(*s, {kMessageDate}, only({I32, Real}));
            setCols(*s, {kText}, textOnly());
            break;
        }
        case CarvingCode::WeChatContactKeyLast: {
            constexpr int kFirstNumber = 0, kSecondNumber = 12, kThirdNumber = 14, kFirstEmpty = 5,
                          kSecondEmpty = 13, kName = 15;
            // Same window and start column as the key-first layout, but located Plain.
            def(16, kSmallInts, kKeyFirstWindow, 0);
            setCols(*s, {kFirstNumber, kSecondNumber, kThirdNumber}, only(kSmallInts));
            setCols(*s, {kFirstEmpty, kSecondEmpty}, only({Null}));
            setCols(*s, {kName}, textOnly());
            break;
        }
        case CarvingCode::SafariHistoryItem: {
            constexpr int kUrl = 1, kDomain = 2, kVisitCount = 3, kFirstCount = 5, kLastCount = 7,
                          kScore = 8;
            // A window of 1, with the start located by TwoBefore; readKey is set.
            def(9, kSmallInts, kExactWindow, 1, Locate::TwoBefore);
            s->readKey = true;
            setCols(*s, {kUrl}, textOnly());
            setCols(*s, {kDomain}, orText({Null}));
            setCols(*s, {kVisitCount, kScore}, only(kSmallInts));
            // Columns 5, 6 and 7 take null, small integers or the constants.
            setRange(*s, kFirstCount, kLastCount, only({Null, I8, I16, I24, I32, Zero, One}));
            break;
        }
        case CarvingCode::Person: {
            constexpr int kNumbers = 17, kCreated = 18, kModified = 19, kFirstFree = 24, kLastFree = 33,
                          kHeaderEnd = 46;
            // Forty-seven columns with no signature. Unruled columns may be text, null or the
            // constant 0, and column 46, the last, carries the EndUnlessNull special.
            def(47, {}, kExactWindow, 1, Locate::NoSignature);
            s->readKey = true;
            s->others = orText({Null, Zero});
            setCols(*s, {kNumbers}, notNull());
            setCols(*s, {kCreated, kModified}, only(kSeconds));
            // Columns 24 to 33, ten in all, accept any type.
            setRange(*s, kFirstFree, kLastFree, any());
            s->specials = {{kHeaderEnd, Special::EndUnlessNull}};
            break;
        }
        default:
            return nullptr;
    }
    // The shared pointer to Shape converts to one to const Shape.
    return s;
}

}  // namespace undark
