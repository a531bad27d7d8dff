/*
 * Builds a GUID from a device name out of two 64-bit FNV-1a hashes of the name that differ only in
 * their starting basis, then sets the version and variant bits.
 */
#include "platform/device_guid.h"

namespace tavrik::platform {
namespace {
uint64_t Fnv1a64(std::string_view text, uint64_t basis) {
  uint64_t hash = basis;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}
}  // namespace

Guid GuidFromDeviceName(std::string_view name) {
  const uint64_t high = Fnv1a64(name, 0xCBF29CE484222325ull);
  // This is the standard FNV offset basis with its 32-bit halves swapped, so low does not copy
  // high.
  const uint64_t low = Fnv1a64(name, 0x84222325CBF29CE4ull);
  Guid g{};
  g.Data1 = static_cast<uint32_t>(high >> 32);
  g.Data2 = static_cast<uint16_t>(high >> 16);
  // Version 5 and the RFC 4122 variant, as name-based identifiers carry.
  g.Data3 = static_cast<uint16_t>((high & 0x0FFF) | 0x5000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(low >> (8 * (7 - i)));
  // The top two bits become 10.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace tavrik::platform
