// Cell decoding: the value of one column as text and number, from its serial-type class
// and content bytes (integers big-endian, reals as IEEE doubles).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "records/ByteOrder.h"
#include "undark/carver.h"

namespace undark {

namespace {

// Replaces a cell's text, reusing its storage (cheaper than assign, which allows for the
// source lying inside the string itself).
inline void setText(std::string& text, const void* data, std::size_t len) {
    text.clear();
    text.append(static_cast<const char*>(data), len);
}

// Writes a decoded value into an existing cell, reusing its text storage: the scan keeps
// one row and overwrites it record after record.
void decodeInto(CarvedCell& cell, std::int32_t type, const std::uint8_t* data, std::size_t len) {
    cell.type = type;
    cell.number = -1;
    if (type == kText || (type == kBlob && len < kLargeBlobBytes)) {  // the common case first
        setText(cell.text, data, len);
        return;
    }
    switch (type) {
        case kBlob:
            cell.text.assign("blob File");
            return;
        case kZero:
        case kOne:
            cell.text.assign(1, type == kZero ? '0' : '1');
            cell.number = type - kZero;
            return;
        case kInt8:
        case kInt16:
        case kInt24:
        case kInt32:
        case kInt48:
        case kInt64: {
            static constexpr std::size_t kBytes[7] = {0, 1, 2, 3, 4, 6, 8};
            cell.number = byteorder::readSignedBE(data, std::min(len, kBytes[type]));
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, cell.number);
            setText(cell.text, buf, static_cast<std::size_t>(r.ptr - buf));
            return;
        }
        case kReal: {
            const std::uint64_t u = len >= 8 ? byteorder::readBE64(data) : 0;
            double d;
            std::memcpy(&d, &u, sizeof d);
            char buf[400];
            const int n = std::snprintf(buf, sizeof buf, "%f", d);
            setText(cell.text, buf, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buf) - 1)));
            cell.number = static_cast<std::int64_t>(u);
            return;
        }
        default:  // null and anything unknown: no value
            cell.text.clear();
            return;
    }
}

}  // namespace

CarvedCell decodeCell(std::int32_t type, const std::uint8_t* data, std::size_t len) {
    CarvedCell c;
    decodeInto(c, type, data, len);
    return c;
}

CarvedCell CellView::decode() const {
    CarvedCell c;
    if (type == kRowKey) {
        c.type = kRowKey;
        c.text = std::to_string(key);
    } else {
        decodeInto(c, type, data, size);
    }
    return c;
}



void decodeRow(RowView view, CarvedRow& row) {
    row.resize(view.size());
    CarvedCell* const cells = row.data();
    // The row's storage is usually the previous row's: null cells that are already null
    // (most of a row) are left as they are, the constants 0 and 1 rewrite one character.
    for (std::size_t c = 0; c < view.size(); ++c) {
        const CellView v = view[c];
        CarvedCell& cell = cells[c];
        switch (v.type) {
            case kNull:
                if (cell.type != kNull || cell.number != -1 || !cell.text.empty()) {
                    cell.type = kNull;
                    cell.text.clear();
                    cell.number = -1;
                }
                break;
            case kZero:
            case kOne: {
                const char digit = static_cast<char>('0' + (v.type - kZero));
                if (cell.text.size() != 1) {
                    cell.text.assign(1, digit);
                } else {
                    cell.text[0] = digit;
                }
                cell.type = v.type;
                cell.number = v.type - kZero;
                break;
            }
            case kRowKey: {
                cell.type = kRowKey;
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf, v.key);
                setText(cell.text, buf, static_cast<std::size_t>(r.ptr - buf));
                cell.number = -1;
                break;
            }
            default:
                decodeInto(cell, v.type, v.data, v.size);
        }
    }
}

}  // namespace undark
