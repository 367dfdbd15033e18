#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

struct MetaBlockHeader {
    bool isLast = false;
    bool compressed = false;  // false for an uncompressed or metadata block
    std::size_t length = 0;
};

struct DictionaryWordUse {
    std::size_t position = 0;  // where its bytes start in the output
    int wordLength = 0;
    int transform = 0;  // 0 is the identity transform
    std::string text;   // the bytes it produced
};

// What a Brotli stream does, command by command.
struct BrotliWalk {
    int windowBits = 0;
    std::vector<MetaBlockHeader> metaBlocks;  // the final empty block, if any, is not listed
    std::size_t commands = 0;
    std::size_t literals = 0;
    std::size_t backwardCopies = 0;
    std::vector<DictionaryWordUse> dictionaryWords;
    std::vector<std::uint8_t> output;
};

// A second, independent Brotli decoder written from RFC 7932 for tests: it reports the stream's
// structure and every static-dictionary reference. It takes the dictionary words, the word
// transforms and the literal context tables from libbrotlicommon, and nothing else.
std::expected<BrotliWalk, std::string> walkBrotliStream(std::span<const std::uint8_t> stream);

}  // namespace testing_support
