// Byte helpers shared by the MP4 reader and writer: four-character codes and big-endian
// numbers, read from memory and appended to a byte string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorv::mp4 {

using FourCC = std::array<char, 4>;
using Bytes = std::vector<uint8_t>;

constexpr FourCC MakeFourCC(const char (&s)[5]) {
    return {s[0], s[1], s[2], s[3]};
}

// Atom names both the reader and the writer look for.
inline constexpr FourCC kMoov = MakeFourCC("moov");
inline constexpr FourCC kUdta = MakeFourCC("udta");
inline constexpr FourCC kMeta = MakeFourCC("meta");
inline constexpr FourCC kIlst = MakeFourCC("ilst");
inline constexpr FourCC kHdlr = MakeFourCC("hdlr");
inline constexpr FourCC kData = MakeFourCC("data");
inline constexpr FourCC kFree = MakeFourCC("free");  // padding
inline constexpr FourCC kSkip = MakeFourCC("skip");  // padding too

inline FourCC ToFourCC(const uint8_t* p) {
    return {char(p[0]), char(p[1]), char(p[2]), char(p[3])};
}

inline uint32_t ReadU16BE(const uint8_t* bytes, std::size_t offset) {
    return uint32_t(bytes[offset]) << 8 | bytes[offset + 1];
}

inline uint32_t ReadU32BE(const uint8_t* bytes, std::size_t offset) {
    const uint8_t* p = bytes + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t ReadU64BE(const uint8_t* bytes, std::size_t offset) {
    return uint64_t(ReadU32BE(bytes, offset)) << 32 | ReadU32BE(bytes, offset + 4);
}

inline void WriteU32BE(uint32_t value, uint8_t* bytes, std::size_t offset) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
}

inline void WriteU64BE(uint64_t value, uint8_t* bytes, std::size_t offset) {
    WriteU32BE(uint32_t(value >> 32), bytes, offset);
    WriteU32BE(uint32_t(value), bytes, offset + 4);
}

// Byte k of a value; bytes beyond its end count as 0.
inline unsigned ByteAt(const std::string& v, std::size_t k) {
    return k < v.size() ? static_cast<uint8_t>(v[k]) : 0u;
}
inline uint32_t U16At(const std::string& v, std::size_t k) {
    return ByteAt(v, k) << 8 | ByteAt(v, k + 1);
}

inline void PutU16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}
inline void PutName(Bytes& b, const FourCC& n) {
    for (char c : n) b.push_back(uint8_t(c));
}
inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

}  // namespace sorv::mp4
