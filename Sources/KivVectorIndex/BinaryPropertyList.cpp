/*
 * Converts a tree of PlistValue objects to the binary property list format and back. Encoding
 * walks the tree twice: one pass counts the objects, because that count fixes the width of every
 * reference, and the second writes them while noting where each begins. The offset table and
 * trailer follow the objects. Decoding goes the other way: it checks the trailer first, then
 * follows references from the top object through the table, recursing into arrays and
 * dictionaries. Every position and length it takes from the bytes is checked before use, and a
 * failure at any depth ends the whole read.
 */
#include "KivVectorIndex/BinaryPropertyList.h"

#include <bit>
#include <cstring>
#include <limits>

namespace kiv::vectorindex {
namespace {

constexpr std::string_view kMagic = "bplist00";
// Six bytes the reader skips, one byte each for the offset and reference widths, then three 8-byte
// numbers: object count, top object and table offset. That is 6 + 2 + 24 = 32.
constexpr size_t kTrailerSize = 32;
// Our writer never shares objects; a foreign file that does may reuse each
// object this many times before the reader gives up.
constexpr uint64_t kVisitsPerObject = 16;

// The narrowest of the format's integer widths that holds the value: 255 takes 1 byte, 256 takes 2
// and 65536 takes 4. Three bytes is never an answer, as integer markers store the width as a power
// of two.
int bytesFor(uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

// Bytes above `size` are dropped silently, so callers choose a width that fits. 0x0102 in 2 bytes
// gives 01 02.
void appendBigEndian(std::string& out, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller must already know that `size` bytes are there. The cast to
// uint8_t stops a byte of 0x80 or more from being sign-extended over the bytes read before it.
uint64_t readBigEndian(std::string_view bytes, size_t offset, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    return value;
}

std::u16string utf16(std::string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte tells how many continuation bytes follow, and each of those adds six bits.
        // The test against text.size() in the loop below keeps a sequence cut off at the end from
        // reading past the text.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // UTF-16 needs two units from here up. U+1F600 less 0x10000 is 0xF600; its upper ten bits
        // 0x3D give D83D and its lower ten 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// The inverse of utf16 for one code point, with the length chosen by range: U+00E9 becomes C3 A9.
// Surrogate values are not filtered here; utf16Text pairs or refuses them before calling.
void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isAscii(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass this test without
        // the cast.
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    }
    return true;
}

// Good for one call of finish, since the count and the offsets accumulate in the members. As a
// worked case, the array [true, 5] gives A2 01 02 at offset 8, 09 at 11 and 10 05 at 12, so the
// table starts at 14 and holds 08 0B 0C.
class Writer {
public:
    std::string finish(const PlistValue& root)
    {
        // Must come before any writing: containers reserve their reference slots at m_refSize
        // bytes each, so the width cannot change once the first one is out.
        countObjects(root);
        m_refSize = bytesFor(m_objectCount);
        m_out = std::string(kMagic);
        write(root);
        uint64_t tableOffset = m_out.size();
        // Every object starts before the table, so a width that holds the table's own offset holds
        // all the entries.
        int offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : m_offsets)
            appendBigEndian(m_out, offset, offsetSize);
        m_out.append(6, '\0');
        m_out.push_back(static_cast<char>(offsetSize));
        m_out.push_back(static_cast<char>(m_refSize));
        appendBigEndian(m_out, m_objectCount, 8);
        // The top object is number 0 because write numbers an object before its children, and the
        // root goes first.
        appendBigEndian(m_out, 0, 8);
        appendBigEndian(m_out, tableOffset, 8);
        return std::move(m_out);
    }

private:
    // Must count exactly the objects that write will emit, as the result goes into the trailer.
    // Dictionary keys are objects too, so {"a": 1} counts as three: the dictionary, the key and
    // the value.
    void countObjects(const PlistValue& value)
    {
        ++m_objectCount;
        if (const auto* array = value.as<PlistValue::Array>()) {
            for (const auto& item : *array)
                countObjects(item);
        } else if (const auto* dictionary = value.as<PlistValue::Dictionary>()) {
            m_objectCount += dictionary->size();
            for (const auto& [key, item] : *dictionary)
                countObjects(item);
        }
    }

    // The low four bits carry lengths up to 14; 15 there means an integer object with the real
    // length follows. An ASCII string of 20 bytes therefore starts 5F 10 14.
    void marker(uint8_t type, uint64_t length)
    {
        if (length < 15) {
            m_out.push_back(static_cast<char>(type | length));
            return;
        }
        m_out.push_back(static_cast<char>(type | 0x0F));
        writeIntegerBody(static_cast<int64_t>(length));
    }

    void writeIntegerBody(int64_t value)
    {
        // Negative values take the full 8 bytes because the reader zero-extends narrower ones: -1
        // stored in one byte would come back as 255.
        if (value < 0) {
            m_out.push_back(static_cast<char>(0x13));
            appendBigEndian(m_out, static_cast<uint64_t>(value), 8);
            return;
        }
        int size = bytesFor(static_cast<uint64_t>(value));
        // The low bits hold the width's exponent, so sizes 1, 2, 4 and 8 give 0x10, 0x11, 0x12 and
        // 0x13.
        m_out.push_back(static_cast<char>(0x10 | std::countr_zero(static_cast<unsigned>(size))));
        appendBigEndian(m_out, static_cast<uint64_t>(value), size);
    }

    void writeString(const std::string& text)
    {
        if (isAscii(text)) {
            marker(0x50, text.size());
            m_out += text;
            return;
        }
        auto units = utf16(text);
        // The length counts UTF-16 units, not bytes, so the reader doubles it. "é" is written as
        // 61 00 E9.
        marker(0x60, units.size());
        for (char16_t unit : units)
            appendBigEndian(m_out, unit, 2);
    }

    // Objects are numbered in the order they are written, so a container's
    // children get the numbers right after it.
    uint64_t write(const PlistValue& value)
    {
        uint64_t index = m_offsets.size();
        m_offsets.push_back(m_out.size());
        // The branches cover each alternative of the variant. A new one needs a branch here and a
        // case in Reader::object, or its offset would be recorded with no bytes behind it.
        if (const auto* flag = value.as<bool>()) {
            m_out.push_back(static_cast<char>(*flag ? 0x09 : 0x08));
        } else if (const auto* integer = value.as<int64_t>()) {
            writeIntegerBody(*integer);
        } else if (const auto* real = value.as<double>()) {
            m_out.push_back(static_cast<char>(0x23));
            appendBigEndian(m_out, std::bit_cast<uint64_t>(*real), 8);
        } else if (const auto* date = value.as<PlistValue::Date>()) {
            m_out.push_back(static_cast<char>(0x33));
            appendBigEndian(m_out, std::bit_cast<uint64_t>(date->secondsSinceReferenceDate), 8);
        } else if (const auto* data = value.as<PlistValue::Data>()) {
            marker(0x40, data->bytes.size());
            m_out += data->bytes;
        } else if (const auto* text = value.as<std::string>()) {
            writeString(*text);
        } else if (const auto* array = value.as<PlistValue::Array>()) {
            writeContainer(0xA0, array->size(), [&](std::vector<uint64_t>& refs) {
                for (const auto& item : *array)
                    refs.push_back(write(item));
            });
        } else if (const auto* dictionary = value.as<PlistValue::Dictionary>()) {
            writeContainer(0xD0, dictionary->size(), [&](std::vector<uint64_t>& refs) {
                // All key references come before all value references, as the format wants. Both
                // loops walk the same ordered map, so the i-th key matches the i-th value.
                for (const auto& [key, item] : *dictionary)
                    refs.push_back(write(PlistValue { key }));
                for (const auto& [key, item] : *dictionary)
                    refs.push_back(write(item));
            });
        }
        return index;
    }

    // The reference slots are reserved first and filled once the children's
    // numbers are known.
    template <typename Children>
    void writeContainer(uint8_t type, size_t count, Children children)
    {
        marker(type, count);
        size_t slots = m_out.size();
        size_t refCount = type == 0xD0 ? count * 2 : count;
        m_out.append(refCount * static_cast<size_t>(m_refSize), '\0');
        std::vector<uint64_t> refs;
        children(refs);
        std::string encoded;
        for (uint64_t ref : refs)
            appendBigEndian(encoded, ref, m_refSize);
        // Replaces the zeros with the same number of bytes, so the children already written after
        // them stay at their recorded offsets.
        m_out.replace(slots, encoded.size(), encoded);
    }

    std::string m_out;
    std::vector<uint64_t> m_offsets;
    uint64_t m_objectCount { 0 };
    int m_refSize { 1 };
};

class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    Expected<PlistValue> read()
    {
        // The size test also keeps the subtraction that finds the trailer from wrapping below
        // zero.
        if (m_bytes.size() < kMagic.size() + kTrailerSize || m_bytes.substr(0, kMagic.size()) != kMagic)
            return fail("not a binary property list");
        size_t trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = static_cast<uint8_t>(m_bytes[trailer + 6]);
        m_refSize = static_cast<uint8_t>(m_bytes[trailer + 7]);
        m_objectCount = readBigEndian(m_bytes, trailer + 8, 8);
        uint64_t top = readBigEndian(m_bytes, trailer + 16, 8);
        m_tableOffset = readBigEndian(m_bytes, trailer + 24, 8);
        // The order matters: the widths are validated before one is divided by, and the table
        // offset before it is subtracted. Dividing the space, rather than multiplying the count,
        // avoids overflow with a huge count. An object count of 0 fails too, as no top index is
        // below it.
        if (!validSize(m_offsetSize) || !validSize(m_refSize) || top >= m_objectCount || m_tableOffset > trailer
            || m_objectCount > (trailer - m_tableOffset) / m_offsetSize)
            return fail("damaged property list trailer");
        m_visitBudget = m_objectCount * kVisitsPerObject;
        return object(top, 0);
    }

private:
    static bool validSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

    // Each call uses one visit, which bounds the work when objects are shared or refer back to
    // themselves. A lone array that contains itself has a budget of 1 * 16, so the 17th visit
    // fails; in larger files the depth limit can stop a cycle first.
    Expected<PlistValue> object(uint64_t ref, size_t depth)
    {
        if (ref >= m_objectCount || depth > BinaryPropertyList::kMaxDepth || m_visitBudget-- == 0)
            return fail("damaged property list: bad reference or nesting");
        uint64_t offset = readBigEndian(m_bytes, m_tableOffset + ref * m_offsetSize, m_offsetSize);
        // Objects lie between the magic and the offset table, so an entry pointing into either of
        // those, or beyond, is refused.
        if (offset < kMagic.size() || offset >= m_tableOffset)
            return fail("damaged property list: object offset out of range");
        size_t at = offset;
        auto lead = static_cast<uint8_t>(m_bytes[at++]);
        uint8_t type = lead & 0xF0;
        uint8_t low = lead & 0x0F;
        switch (type) {
        case 0x00:
            if (lead == 0x08 || lead == 0x09)
                return PlistValue { lead == 0x09 };
            break;
        case 0x10: {
            auto integer = KIV_TRY(integerAt(at, low));
            return PlistValue { integer };
        }
        case 0x20: {
            KIV_TRY(need(at, 8));
            if (low != 3)
                break;
            return PlistValue { std::bit_cast<double>(readBigEndian(m_bytes, at, 8)) };
        }
        case 0x30:
            if (lead != 0x33)
                break;
            KIV_TRY(need(at, 8));
            return PlistValue { PlistValue::Date { std::bit_cast<double>(readBigEndian(m_bytes, at, 8)) } };
        case 0x40: {
            uint64_t length = KIV_TRY(lengthAt(at, low));
            KIV_TRY(need(at, length));
            return PlistValue { PlistValue::Data { std::string(m_bytes.substr(at, length)) } };
        }
        case 0x50: {
            uint64_t length = KIV_TRY(lengthAt(at, low));
            KIV_TRY(need(at, length));
            std::string text(m_bytes.substr(at, length));
            if (!isAscii(text))
                return fail("damaged property list: ASCII string holds other bytes");
            return PlistValue { std::move(text) };
        }
        case 0x60: {
            // The length is in units of two bytes. lengthAt has capped it at the table offset, so
            // doubling it cannot overflow.
            uint64_t units = KIV_TRY(lengthAt(at, low));
            KIV_TRY(need(at, units * 2));
            auto text = KIV_TRY(utf16Text(at, units));
            return PlistValue { std::move(text) };
        }
        case 0xA0: {
            uint64_t count = KIV_TRY(lengthAt(at, low));
            // Checks the whole block of references at once, so the loop can read each one without
            // a further test.
            KIV_TRY(need(at, count * m_refSize));
            PlistValue::Array array;
            for (uint64_t i = 0; i < count; ++i)
                array.push_back(KIV_TRY(object(readBigEndian(m_bytes, at + i * m_refSize, m_refSize), depth + 1)));
            return PlistValue { std::move(array) };
        }
        case 0xD0: {
            uint64_t count = KIV_TRY(lengthAt(at, low));
            KIV_TRY(need(at, count * 2 * m_refSize));
            PlistValue::Dictionary dictionary;
            for (uint64_t i = 0; i < count; ++i) {
                auto key = KIV_TRY(object(readBigEndian(m_bytes, at + i * m_refSize, m_refSize), depth + 1));
                const auto* name = key.as<std::string>();
                if (!name)
                    return fail("damaged property list: dictionary key is not text");
                // Values start `count` references after the keys. If a file repeats a key, the
                // later value replaces the earlier one.
                dictionary[*name] = KIV_TRY(object(readBigEndian(m_bytes, at + (count + i) * m_refSize, m_refSize), depth + 1));
            }
            return PlistValue { std::move(dictionary) };
        }
        default:
            break;
        }
        return fail("property list object of an unsupported type");
    }

    Expected<void> need(size_t at, uint64_t length) const
    {
        // Written as a subtraction because at + length could wrap; the first test keeps that
        // subtraction from going negative. Objects must end by the table offset, not merely by the
        // end of the file.
        if (length > m_tableOffset || at > m_tableOffset - length)
            return fail("damaged property list: object runs past its end");
        return {};
    }

    Expected<int64_t> integerAt(size_t& at, uint8_t sizeExponent)
    {
        if (sizeExponent > 3)
            return fail("property list integer wider than 64 bits");
        int size = 1 << sizeExponent;
        KIV_TRY(need(at, static_cast<uint64_t>(size)));
        uint64_t raw = readBigEndian(m_bytes, at, size);
        at += static_cast<size_t>(size);
        // Widths of 1, 2 and 4 bytes are read as unsigned, so FF is 255; only an 8-byte value can
        // come out negative.
        return static_cast<int64_t>(raw);
    }

    // Moves `at` past an extended length, leaving it on the first byte of the contents. For 5F 10
    // 14 it reads the marker 10 and then 14, and returns 20.
    Expected<uint64_t> lengthAt(size_t& at, uint8_t low)
    {
        if (low != 0x0F)
            return low;
        KIV_TRY(need(at, 1));
        auto lead = static_cast<uint8_t>(m_bytes[at++]);
        if ((lead & 0xF0) != 0x10)
            return fail("damaged property list: bad length");
        int64_t length = KIV_TRY(integerAt(at, lead & 0x0F));
        // Nothing in the file can be longer than the file, which also keeps
        // the size arithmetic below from overflowing.
        if (length < 0 || static_cast<uint64_t>(length) > m_tableOffset)
            return fail("damaged property list: bad length");
        return static_cast<uint64_t>(length);
    }

    Expected<std::string> utf16Text(size_t at, uint64_t units) const
    {
        std::string text;
        for (uint64_t i = 0; i < units; ++i) {
            uint32_t unit = static_cast<uint32_t>(readBigEndian(m_bytes, at + i * 2, 2));
            if (unit >= 0xD800 && unit < 0xDC00) {
                if (i + 1 >= units)
                    return fail("damaged property list: broken surrogate pair");
                uint32_t low = static_cast<uint32_t>(readBigEndian(m_bytes, at + (i + 1) * 2, 2));
                if (low < 0xDC00 || low >= 0xE000)
                    return fail("damaged property list: broken surrogate pair");
                // Joins ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600. The extra step of i below skips the low half, which would otherwise be
                // refused as unpaired.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                return fail("damaged property list: broken surrogate pair");
            }
            appendUtf8(text, unit);
        }
        return text;
    }

    // A view, not a copy, so the caller's bytes must outlive the reader. Strings and data in the
    // result are copied out of it.
    std::string_view m_bytes;
    int m_offsetSize { 1 };
    int m_refSize { 1 };
    uint64_t m_objectCount { 0 };
    // Also serves as the end of the object area, which need and lengthAt measure against.
    uint64_t m_tableOffset { 0 };
    uint64_t m_visitBudget { 0 };
};

} // namespace

std::string BinaryPropertyList::encode(const PlistValue& root)
{
    return Writer().finish(root);
}

Expected<PlistValue> BinaryPropertyList::decode(std::string_view bytes)
{
    return Reader(bytes).read();
}

} // namespace kiv::vectorindex
