/*
 * Decodes a Brotli stream and records how it is built: window size, meta-block headers, counts of
 * commands, literals and copies, and the dictionary words used. walkBrotliStream reads the stream
 * header and loops over the meta-blocks; it copies uncompressed ones itself and hands the others
 * to decodeCompressedBlock, which reads the prefix codes and context maps before the commands. One
 * BitReader carries the position through all steps, so reads must stay in stream order. The output
 * and the last four distances carry over between meta-blocks. Malformed input is thrown as an
 * exception and becomes an error text at the top.
 */
#include "brotli_walk.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>

// Data tables of libbrotlicommon: exported by the library, declared only in its private headers.
extern "C" {
// The library's table is read through this declaration, so the order and types of the fields must
// match the library's own.
struct BrotliDictionary {
    std::uint8_t size_bits_by_length[32];
    std::uint32_t offsets_by_length[32];
    std::size_t data_size;
    const std::uint8_t* data;
};
struct BrotliTransforms;
const BrotliDictionary* BrotliGetDictionary(void);
const BrotliTransforms* BrotliGetTransforms(void);
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const BrotliTransforms* transforms, int transform_idx);
// Four context modes of 512 bytes each: 256 entries for the last byte, then 256 for the byte
// before it.
extern const std::uint8_t _kBrotliContextLookupTable[2048];
}

namespace testing_support {
namespace {

// Thrown by the decoding steps at any depth and caught in walkBrotliStream, so it does not reach
// the caller.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint32_t bits(int n) {
        std::uint32_t value = 0;
        // The first bit read is the lowest: 1, 1, 0 gives 3. With n = 0 the result is 0 and
        // nothing is consumed, which the tables with zero extra bits rely on.
        for (int i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(bit()) << i;
        return value;
    }
    int bit() {
        if (pos_ / 8 >= in_.size()) throw Malformed("stream ends early");
        const int b = (in_[pos_ / 8] >> (pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    void alignToByte() {
        while (pos_ % 8)
            if (bit()) throw Malformed("non-zero padding bit");
    }
    std::uint8_t byte() {
        // Whole bytes can be read at a byte edge only, so alignToByte must come first.
        if (pos_ % 8 || pos_ / 8 >= in_.size()) throw Malformed("stream ends early");
        pos_ += 8;
        return in_[pos_ / 8 - 1];
    }
    // Rounds up, so a partly read byte counts as used.
    std::size_t bytesLeft() const { return in_.size() - (pos_ + 7) / 8; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// A canonical prefix code, decoded bit by bit (first bit read is the code's most significant).
class PrefixCode {
public:
    PrefixCode() = default;
    // lengths[s] is the code length of symbol s, 0 for an unused one and at most 15. Symbols are
    // stored by length and then by value, the canonical order that decode counts through.
    explicit PrefixCode(const std::vector<int>& lengths) {
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s]) {
                ++counts_[lengths[s]];
                ++used_;
            }
        for (int len = 1; len <= 15; ++len)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) symbols_.push_back(static_cast<int>(s));
        if (used_ == 0) throw Malformed("prefix code without symbols");
    }
    int decode(BitReader& in) const {
        if (used_ == 1) return symbols_[0];  // a lone symbol takes no bits
        // first is the lowest code of the current length and index the place of its symbol. With
        // lengths 1, 2, 2 and bits 1, 0: code 1 is past the single one-bit code, so index becomes
        // 1, first 2 and code 2; the second bit keeps code at 2, which gives symbols_[1].
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= in.bit();
            const int count = counts_[len];
            if (code - first < count) return symbols_[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw Malformed("invalid prefix code");
    }

private:
    std::array<int, 16> counts_{};
    std::vector<int> symbols_;
    int used_ = 0;
};

// The smallest width that can number the whole alphabet: 26 symbols need 5 bits, 704 need 10.
int bitsFor(int alphabetSize) {
    int bits = 0;
    while ((1 << bits) < alphabetSize) ++bits;
    return bits;
}

PrefixCode readPrefixCode(BitReader& in, int alphabetSize) {
    std::vector<int> lengths(static_cast<std::size_t>(alphabetSize), 0);
    // The value 1 marks a simple code; 0, 2 or 3 is the number of leading code-length lengths left
    // out, which stay 0.
    const std::uint32_t hskip = in.bits(2);
    if (hskip == 1) {  // simple code
        const int count = static_cast<int>(in.bits(2)) + 1;
        std::vector<int> symbols;
        for (int i = 0; i < count; ++i) {
            const int s = static_cast<int>(in.bits(bitsFor(alphabetSize)));
            // The width can hold more than the alphabet: 5 bits reach 31 where 26 symbols exist.
            if (s >= alphabetSize || std::ranges::find(symbols, s) != symbols.end())
                throw Malformed("bad symbol in a simple prefix code");
            symbols.push_back(s);
        }
        // Lengths go to the symbols in the order read, so of three symbols the first gets the
        // one-bit code.
        static constexpr int kShapes[5][4] = {{}, {1}, {1, 1}, {1, 2, 2}, {2, 2, 2, 2}};
        const int* shape = kShapes[count];
        if (count == 4 && in.bit()) {
            static constexpr int kTree[4] = {1, 2, 3, 3};
            shape = kTree;
        }
        for (int i = 0; i < count; ++i) lengths[static_cast<std::size_t>(symbols[i])] = shape[i];
        return PrefixCode(lengths);
    }

    // Complex code: first the lengths of the code-length code, in their fixed order.
    static constexpr int kOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<int> codeLengthLengths(18, 0);
    // Each length v takes 32 >> v of the 32 shares, 5 being the longest length. Zero means a
    // complete code; a lone symbol may leave space, since decoding it takes no bits.
    int space = 32, nonZero = 0;
    for (int i = static_cast<int>(hskip); i < 18 && space > 0; ++i) {
        int v;
        switch (in.bits(2)) {
        case 0: v = 0; break;
        case 1: v = 4; break;
        case 2: v = 3; break;
        // After the two-bit value 3, a further 0 means length 2, 1 then 0 means 1, and 1 then 1
        // means 5.
        default: v = in.bit() == 0 ? 2 : (in.bit() == 0 ? 1 : 5); break;
        }
        codeLengthLengths[kOrder[i]] = v;
        if (v) {
            space -= 32 >> v;
            ++nonZero;
        }
    }
    if (space != 0 && nonZero != 1) throw Malformed("incomplete code-length code");
    const PrefixCode codeLengthCode(codeLengthLengths);

    // Until a non-zero length has been read, a repeat of the previous length stands for 8.
    int symbol = 0, previous = 8, repeat = 0, repeatLength = 0;
    // Shares of the code space still free: a code of length p takes 32768 >> p, so 15 is the
    // longest that fits.
    int left = 32768;
    while (symbol < alphabetSize && left > 0) {
        const int p = codeLengthCode.decode(in);
        if (p < 16) {
            repeat = 0;
            lengths[static_cast<std::size_t>(symbol++)] = p;
            if (p) {
                previous = p;
                left -= 32768 >> p;
            }
            continue;
        }
        // Symbol 16 repeats the last non-zero length, 17 repeats zero.
        const int extra = p == 16 ? 2 : 3;
        const int length = p == 16 ? previous : 0;
        if (repeatLength != length) {
            repeat = 0;
            repeatLength = length;
        }
        const int old = repeat;
        // Repeats in a row extend one run. For symbol 16 with extra bits 1 and then 2, the first
        // gives 4; the second gives (4 - 2) << 2, plus 2 + 3, which is 13. Just the 9 new entries
        // are written.
        if (repeat > 0) repeat = (repeat - 2) << extra;
        repeat += static_cast<int>(in.bits(extra)) + 3;
        const int delta = repeat - old;
        if (symbol + delta > alphabetSize) throw Malformed("code lengths run past the alphabet");
        for (int i = 0; i < delta; ++i) lengths[static_cast<std::size_t>(symbol++)] = length;
        if (length) left -= delta * (32768 >> length);
    }
    // Catches both a code with gaps and one with too many codes, where left has gone below zero.
    if (left != 0) throw Malformed("code lengths do not form a complete code");
    return PrefixCode(lengths);
}

// Yields 0 to 255: after the leading 1, n = 2 with extra bits 3 gives 4 + 3 = 7. Callers add one
// to get a count of at least 1.
int readVarLenUint8(BitReader& in) {
    if (!in.bit()) return 0;
    const int n = static_cast<int>(in.bits(3));
    return n == 0 ? 1 : (1 << n) + static_cast<int>(in.bits(n));
}

std::uint32_t readBlockLength(BitReader& in, const PrefixCode& code) {
    static constexpr std::uint32_t kBase[26] = {1,   5,   9,   13,  17,  25,   33,   41,   49,   65,   81,   97,   113,
                                                145, 177, 209, 241, 305, 369, 497, 753, 1265, 2289, 4337, 8433, 16625};
    static constexpr int kExtra[26] = {2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 24};
    const int s = code.decode(in);
    // The ranges join without gaps: symbol 4 covers 17 to 24, and symbol 5 starts at 25.
    return kBase[s] + in.bits(kExtra[s]);
}

std::vector<int> readContextMap(BitReader& in, std::size_t size, int trees) {
    std::vector<int> map(size, 0);
    // With a single tree the stream holds no map at all, so nothing may be read here.
    if (trees < 2) return map;
    const int rleMax = in.bit() ? static_cast<int>(in.bits(4)) + 1 : 0;
    // Symbol 0 is one zero entry, 1 to rleMax are runs of zeros, and higher ones stand for tree
    // numbers from 1 up.
    const PrefixCode code = readPrefixCode(in, trees + rleMax);
    for (std::size_t i = 0; i < size;) {
        const int c = code.decode(in);
        if (c == 0) {
            map[i++] = 0;
        } else if (c <= rleMax) {
            // Symbol 3 with extra bits 2 is a run of 8 + 2 = 10 zeros.
            const std::size_t run = (std::size_t{1} << c) + in.bits(c);
            if (i + run > size) throw Malformed("context map run too long");
            i += run;  // already zero
        } else {
            map[i++] = c - rleMax;
        }
    }
    // Entries are places in a list whose chosen value moves to the front. The map 1, 1, 0 becomes
    // 1, 0, 0: the first step puts 1 in front of 0, the second picks 0 from place 1. At most 256
    // trees exist, so the list is long enough.
    if (in.bit()) {  // inverse move-to-front
        std::array<int, 256> mtf;
        std::iota(mtf.begin(), mtf.end(), 0);
        for (int& v : map) {
            const int index = v;
            v = mtf[static_cast<std::size_t>(index)];
            std::rotate(mtf.begin(), mtf.begin() + index, mtf.begin() + index + 1);
        }
    }
    return map;
}

// Block types and lengths of one category (literals, commands or distances).
struct BlockSwitcher {
    int types = 1;
    PrefixCode typeCode, lengthCode;
    std::uint32_t left = 0;
    // The starting values matter: a first type symbol of 0 goes back to the previous type, which
    // is 1 here.
    int current = 0, previous = 1;

    void read(BitReader& in) {
        types = readVarLenUint8(in) + 1;
        if (types >= 2) {
            // Two extra symbols: 0 for the previous type and 1 for the next; the others are the
            // type plus 2.
            typeCode = readPrefixCode(in, types + 2);
            lengthCode = readPrefixCode(in, 26);
            // The first block is of type 0 without a type symbol; just its length is in the
            // stream.
            left = readBlockLength(in, lengthCode);
        }
    }
    // Must run once before each element is decoded, because it may switch the type whose code
    // applies.
    void step(BitReader& in) {
        if (types < 2) return;  // one type: a single block as long as the meta-block
        if (left == 0) {
            const int s = typeCode.decode(in);
            int next = s == 0 ? previous : s == 1 ? (current + 1) % types : s - 2;
            if (next >= types) throw Malformed("block type out of range");
            previous = current;
            current = next;
            left = readBlockLength(in, lengthCode);
        }
        --left;
    }
};

struct LengthCode {
    std::uint32_t base;
    int extra;
};
// Symbol 6 is base 6 with one extra bit, so lengths 6 and 7; symbol 7 starts at 8.
constexpr LengthCode kInsert[24] = {{0, 0},    {1, 0},    {2, 0},    {3, 0},    {4, 0},     {5, 0},
                                    {6, 1},    {8, 1},    {10, 2},   {14, 2},   {18, 3},    {26, 3},
                                    {34, 4},   {50, 4},   {66, 5},   {98, 5},   {130, 6},   {194, 7},
                                    {322, 8},  {578, 9},  {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24}};
constexpr LengthCode kCopy[24] = {{2, 0},    {3, 0},    {4, 0},    {5, 0},    {6, 0},     {7, 0},
                                  {8, 0},    {9, 0},    {10, 1},   {12, 1},   {14, 2},    {18, 2},
                                  {22, 3},   {30, 3},   {38, 4},   {54, 4},   {70, 5},    {102, 5},
                                  {134, 6},  {198, 7},  {326, 8},  {582, 9},  {1094, 10}, {2118, 24}};

// Appends exactly length bytes to walk.output or throws. last is updated in place, most recent
// distance first, for the meta-blocks that follow.
void decodeCompressedBlock(BitReader& in, BrotliWalk& walk, std::size_t length, std::array<std::size_t, 4>& last,
                           std::size_t windowSize) {
    BlockSwitcher literalBlocks, commandBlocks, distanceBlocks;
    literalBlocks.read(in);
    commandBlocks.read(in);
    distanceBlocks.read(in);
    const int postfix = static_cast<int>(in.bits(2));
    const int direct = static_cast<int>(in.bits(4)) << postfix;
    std::vector<int> contextModes(static_cast<std::size_t>(literalBlocks.types));
    for (int& mode : contextModes) mode = static_cast<int>(in.bits(2));
    const int literalTrees = readVarLenUint8(in) + 1;
    // Each literal block type has 64 contexts, each distance block type 4; the maps turn type and
    // context into a tree number.
    const auto literalMap = readContextMap(in, 64 * static_cast<std::size_t>(literalBlocks.types), literalTrees);
    const int distanceTrees = readVarLenUint8(in) + 1;
    const auto distanceMap = readContextMap(in, 4 * static_cast<std::size_t>(distanceBlocks.types), distanceTrees);
    std::vector<PrefixCode> literalCodes, commandCodes, distanceCodes;
    for (int i = 0; i < literalTrees; ++i) literalCodes.push_back(readPrefixCode(in, 256));
    for (int i = 0; i < commandBlocks.types; ++i) commandCodes.push_back(readPrefixCode(in, 704));
    for (int i = 0; i < distanceTrees; ++i) distanceCodes.push_back(readPrefixCode(in, 16 + direct + (48 << postfix)));

    const BrotliDictionary& dictionary = *BrotliGetDictionary();
    std::vector<std::uint8_t>& out = walk.output;
    const std::size_t end = out.size() + length;
    while (out.size() < end) {
        commandBlocks.step(in);
        const int command = commandCodes[static_cast<std::size_t>(commandBlocks.current)].decode(in);
        ++walk.commands;
        static constexpr int kCellInsert[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
        static constexpr int kCellCopy[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
        // A command holds a cell, three insert bits and three copy bits. Command 213 is cell 3,
        // insert 2, copy 5: kInsert[2] gives 2 literals, kCopy[13] a copy of 30 to 37 bytes.
        const int cell = command >> 6;
        const LengthCode& insertCode = kInsert[kCellInsert[cell] + ((command >> 3) & 7)];
        const LengthCode& copyCode = kCopy[kCellCopy[cell] + (command & 7)];
        // The insert length's extra bits come before those of the copy length, so these two
        // statements must keep their order.
        const std::size_t insertLength = insertCode.base + in.bits(insertCode.extra);
        const std::size_t copyLength = copyCode.base + in.bits(copyCode.extra);

        for (std::size_t i = 0; i < insertLength; ++i) {
            if (out.size() == end) throw Malformed("literals run past the meta-block");
            literalBlocks.step(in);
            // The two bytes before come from the whole output, earlier meta-blocks included, and
            // count as 0 at the start of the stream.
            const std::uint8_t p1 = out.empty() ? 0 : out.back();
            const std::uint8_t p2 = out.size() < 2 ? 0 : out[out.size() - 2];
            const std::uint8_t* lut = &_kBrotliContextLookupTable[contextModes[static_cast<std::size_t>(literalBlocks.current)] << 9];
            const int context = lut[p1] | lut[256 + p2];
            const int tree = literalMap[64 * static_cast<std::size_t>(literalBlocks.current) + static_cast<std::size_t>(context)];
            out.push_back(static_cast<std::uint8_t>(literalCodes[static_cast<std::size_t>(tree)].decode(in)));
            ++walk.literals;
        }
        if (out.size() == end) break;  // the last command's copy part is unused

        int distanceCode = 0;
        // Commands below 128 reuse the last distance: no distance symbol is read and the distance
        // blocks do not advance.
        if (command >= 128) {
            distanceBlocks.step(in);
            // Lengths 2, 3 and 4 give contexts 0, 1 and 2. The shortest copy is 2, so the
            // subtraction cannot wrap.
            const std::size_t context = copyLength > 4 ? 3 : copyLength - 2;
            const int tree = distanceMap[4 * static_cast<std::size_t>(distanceBlocks.current) + context];
            distanceCode = distanceCodes[static_cast<std::size_t>(tree)].decode(in);
        }
        std::size_t distance;
        if (distanceCode < 16) {
            // Codes 0 to 3 take one of the last four distances, 4 to 9 shift the latest and 10 to
            // 15 the one before. Code 11 with a second-latest distance of 11 gives 12.
            static constexpr int kIndex[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
            static constexpr int kOffset[16] = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
            const long long d = static_cast<long long>(last[static_cast<std::size_t>(kIndex[distanceCode])]) + kOffset[distanceCode];
            if (d <= 0) throw Malformed("non-positive distance");
            distance = static_cast<std::size_t>(d);
        } else if (distanceCode < 16 + direct) {
            distance = static_cast<std::size_t>(distanceCode - 15);
        } else {
            const int d = distanceCode - direct - 16;
            const int extraBits = 1 + (d >> (postfix + 1));
            // With postfix and direct both 0, code 19 gives d = 3, two extra bits and offset (3 <<
            // 2) - 4 = 8, so distances 9 to 12.
            const std::size_t offset = ((std::size_t{2} + ((d >> postfix) & 1)) << extraBits) - 4;
            distance = ((offset + in.bits(extraBits)) << postfix) + static_cast<std::size_t>(d & ((1 << postfix) - 1)) +
                       static_cast<std::size_t>(direct) + 1;
        }

        // A copy cannot reach behind the start of the output or the window; distances past that
        // limit number the dictionary words instead.
        const std::size_t maxDistance = std::min(windowSize, out.size());
        if (distance > maxDistance) {  // a static-dictionary word
            if (copyLength < 4 || copyLength > 24) throw Malformed("dictionary word length out of range");
            const std::size_t wordId = distance - maxDistance - 1;
            const int sizeBits = dictionary.size_bits_by_length[copyLength];
            // The low bits choose the word among those of this length, the rest the transform.
            const std::size_t index = wordId & ((std::size_t{1} << sizeBits) - 1);
            const int transform = static_cast<int>(wordId >> sizeBits);
            if (transform >= 121) throw Malformed("dictionary transform out of range");
            std::uint8_t word[64];
            const int produced = BrotliTransformDictionaryWord(
                word, dictionary.data + dictionary.offsets_by_length[copyLength] + index * copyLength,
                static_cast<int>(copyLength), BrotliGetTransforms(), transform);
            walk.dictionaryWords.push_back(
                {out.size(), static_cast<int>(copyLength), transform, std::string(word, word + produced)});
            out.insert(out.end(), word, word + produced);
        } else {
            // Goes byte by byte because source and target may overlap: distance 1 with length 5
            // repeats the last byte five times.
            for (std::size_t i = 0; i < copyLength; ++i) out.push_back(out[out.size() - distance]);
            ++walk.backwardCopies;
            // Code 0 repeats the latest distance and leaves the list alone, as dictionary words
            // do.
            if (distanceCode != 0) last = {distance, last[0], last[1], last[2]};
        }
        if (out.size() > end) throw Malformed("copy runs past the meta-block");
    }
}

}  // namespace

std::expected<BrotliWalk, std::string> walkBrotliStream(std::span<const std::uint8_t> stream) {
    // Checks the hand-declared struct and the expected dictionary before anything is decoded with
    // them.
    if (BrotliGetDictionary()->data_size != 122784) return std::unexpected("unexpected libbrotlicommon dictionary");
    BrotliWalk walk;
    BitReader in(stream);
    try {
        // A single 0 bit means 16; otherwise three bits give 18 to 24, or, when they are 0, three
        // more give 17 or 10 to 15.
        if (in.bit() == 0) {
            walk.windowBits = 16;
        } else if (const int n = static_cast<int>(in.bits(3))) {
            walk.windowBits = 17 + n;
        } else {
            const int m = static_cast<int>(in.bits(3));
            if (m == 1) throw Malformed("large-window stream");
            walk.windowBits = m ? 8 + m : 17;
        }
        const std::size_t windowSize = (std::size_t{1} << walk.windowBits) - 16;
        std::array<std::size_t, 4> last{4, 11, 15, 16};
        for (;;) {
            MetaBlockHeader header;
            header.isLast = in.bit();
            // This closing block has no length and is not added to metaBlocks.
            if (header.isLast && in.bit()) break;  // final empty meta-block
            const int nibbles = static_cast<int>(in.bits(2));
            if (nibbles == 3) {  // metadata
                if (in.bit()) throw Malformed("reserved bit set");
                const int skipBytes = static_cast<int>(in.bits(2));
                // Stored as one less than the number of bytes; without length bytes there is
                // nothing to skip.
                const std::size_t skip = skipBytes ? in.bits(8 * skipBytes) + 1 : 0;
                in.alignToByte();
                for (std::size_t i = 0; i < skip; ++i) in.byte();
                walk.metaBlocks.push_back(header);
                if (header.isLast) break;
                continue;
            }
            // Four, five or six nibbles hold the length minus one, so a meta-block that gets here
            // has at least one byte.
            header.length = in.bits(4 * (4 + nibbles)) + 1;
            // The last meta-block has no such bit; the short circuit keeps it from being read
            // there.
            const bool uncompressed = !header.isLast && in.bit();
            header.compressed = !uncompressed;
            walk.metaBlocks.push_back(header);
            if (uncompressed) {
                in.alignToByte();
                for (std::size_t i = 0; i < header.length; ++i) walk.output.push_back(in.byte());
            } else {
                decodeCompressedBlock(in, walk, header.length, last, windowSize);
            }
            if (header.isLast) break;
        }
        in.alignToByte();
        if (in.bytesLeft() != 0) throw Malformed("bytes after the last meta-block");
    } catch (const Malformed& e) {
        return std::unexpected(e.what());
    }
    return walk;
}

}  // namespace testing_support
