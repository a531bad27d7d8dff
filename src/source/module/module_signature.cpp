#include "source/module/module_signature.h"

#include <cctype>
#include <cstring>

namespace tavrik::source {
namespace {

struct Signature {
  size_t offset;
  const char* text;
  size_t length;
};

// Formats that name themselves at a fixed place.
constexpr Signature kSignatures[] = {
    {0, "Extended Module:", 16},  // XM
    {44, "SCRM", 4},              // S3M
    {0, "IMPM", 4},               // IT
    {0, "MTM\x10", 4},            // MTM
    {0, "MMD0", 4},               // MED
    {0, "MMD1", 4},
    {0, "MMD2", 4},
    {0, "MMD3", 4},
    {0, "MAS_UTrack_V00", 14},    // ULT
    {20, "!Scream!", 8},          // STM
    {20, "BMOD2STM", 8},
    {0, "FAR\xFE", 4},            // FAR
    {0, "AMF", 3},                // AMF (DSMI)
    {0, "ASYLUM Music Format", 19},
    {44, "PTMF", 4},              // PTM
    {0, "OKTASONG", 8},           // OKT
    {0, "MT20", 4},               // MT2
    {0, "DBM0", 4},               // DBM
    {0, "DDMF", 4},               // DMF
    {0, "DMDL", 4},               // MDL
    {0, "PSM ", 4},               // PSM
    {0, "PSM\xFE", 4},
    {0, "AMShdr\x1A", 7},         // AMS
    {0, "Extreme", 7},
    {0, "\xC1\x83\x2A\x9E", 4},   // UMX
    {0, "MUSE", 4},               // J2B
};

// The 31-sample MOD tags at offset 1080.
constexpr const char* kModTags[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA", "FEST"};

bool IsDigit(uint8_t c) { return std::isdigit(c) != 0; }

bool IsModTag(const uint8_t* tag) {
  for (const char* known : kModTags) {
    if (std::memcmp(tag, known, 4) == 0) return true;
  }
  // "6CHN", "8CHN" (FastTracker), "16CH", "32CN" (TakeTracker), "TDZ4".
  if (IsDigit(tag[0]) && std::memcmp(tag + 1, "CHN", 3) == 0) return true;
  if (IsDigit(tag[0]) && IsDigit(tag[1]) && (std::memcmp(tag + 2, "CH", 2) == 0 || std::memcmp(tag + 2, "CN", 2) == 0)) {
    return true;
  }
  return std::memcmp(tag, "TDZ", 3) == 0 && IsDigit(tag[3]);
}

}  // namespace

bool HasModuleSignature(const uint8_t* head, size_t size) {
  for (const Signature& signature : kSignatures) {
    if (size >= signature.offset + signature.length &&
        std::memcmp(head + signature.offset, signature.text, signature.length) == 0) {
      return true;
    }
  }
  return size >= kModuleSignatureBytes && IsModTag(head + 1080);
}

}  // namespace tavrik::source
