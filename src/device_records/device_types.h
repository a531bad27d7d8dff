// Records and constants of the sound device layer. The engine was designed
// around a Windows device layer; these are our own definitions of its records,
// laid out byte for byte as that layer lays them out, so their sizes and
// field orders are what the rest of the library relies on.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavrik::platform {

// Result of a device operation: 0 is success, anything else a failure.
using DeviceResult = int32_t;
inline constexpr DeviceResult kDsOk = 0;
inline constexpr DeviceResult kDsErrGeneric = static_cast<int32_t>(0x80004005u);
inline constexpr DeviceResult kDsErrInvalidParam = static_cast<int32_t>(0x80070057u);
inline constexpr DeviceResult kDsErrUnsupported = static_cast<int32_t>(0x80004001u);
inline constexpr DeviceResult kDsErrOutOfMemory = static_cast<int32_t>(0x8007000Eu);
// A buffer's memory was taken away; Restore answers this until it can restore.
inline constexpr DeviceResult kDsErrBufferLost = static_cast<int32_t>(0x88780096u);

inline constexpr bool Succeeded(DeviceResult r) { return r >= 0; }

struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
};
static_assert(sizeof(Guid) == 16);

inline constexpr Guid kGuidNull{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// 3D algorithm identifiers a 3D buffer is created with.
inline constexpr Guid DS3DALG_DEFAULT = kGuidNull;
inline constexpr Guid DS3DALG_NO_VIRTUALIZATION{0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr Guid DS3DALG_HRTF_FULL{0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
inline constexpr Guid DS3DALG_HRTF_LIGHT{0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// The identifier of 3D algorithm n: 0 default, 1 none, 2 full HRTF, 3 light HRTF.
inline constexpr Guid kDs3dAlgorithms[4] = {DS3DALG_DEFAULT, DS3DALG_NO_VIRTUALIZATION, DS3DALG_HRTF_FULL,
                                            DS3DALG_HRTF_LIGHT};

// Property sets a sound card's driver may offer on a buffer: EAX 1.0 to 3.0
// (a listener set and a buffer set each) and ZoomFX.
inline constexpr Guid DSPROPSETID_EAX10_ListenerProperties{
    0x4A4E6FC1, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr Guid DSPROPSETID_EAX10_BufferProperties{
    0x4A4E6FC0, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr Guid DSPROPSETID_EAX20_ListenerProperties{
    0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
inline constexpr Guid DSPROPSETID_EAX20_BufferProperties{
    0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
inline constexpr Guid DSPROPSETID_EAX30_ListenerProperties{
    0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
inline constexpr Guid DSPROPSETID_EAX30_BufferProperties{
    0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
inline constexpr Guid DSPROPSETID_ZOOMFX_BufferProperties{
    0xCD5368E0, 0x3450, 0x11D3, {0x8B, 0x6E, 0x00, 0x10, 0x5A, 0x9B, 0x7B, 0xBC}};

struct DsVector {
  float x;
  float y;
  float z;
};
static_assert(sizeof(DsVector) == 12);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline WAVEFORMATEX MakePcmFormat(uint32_t rateHz, uint16_t bitsPerSample, uint16_t channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rateHz;
  f.wBitsPerSample = bitsPerSample;
  f.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  f.nAvgBytesPerSec = rateHz * f.nBlockAlign;
  return f;
}

// Device capability record, 96 bytes with its size field set to 96.
struct DSCAPS {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwMinSecondarySampleRate;
  uint32_t dwMaxSecondarySampleRate;
  uint32_t dwPrimaryBuffers;
  uint32_t dwMaxHwMixingAllBuffers;
  uint32_t dwMaxHwMixingStaticBuffers;
  uint32_t dwMaxHwMixingStreamingBuffers;
  uint32_t dwFreeHwMixingAllBuffers;
  uint32_t dwFreeHwMixingStaticBuffers;
  uint32_t dwFreeHwMixingStreamingBuffers;
  uint32_t dwMaxHw3DAllBuffers;
  uint32_t dwMaxHw3DStaticBuffers;
  uint32_t dwMaxHw3DStreamingBuffers;
  uint32_t dwFreeHw3DAllBuffers;
  uint32_t dwFreeHw3DStaticBuffers;
  uint32_t dwFreeHw3DStreamingBuffers;
  uint32_t dwTotalHwMemBytes;
  uint32_t dwFreeHwMemBytes;
  uint32_t dwMaxContigFreeHwMemBytes;
  uint32_t dwUnlockTransferRateHwBuffers;
  uint32_t dwPlayCpuOverheadSwBuffers;
  uint32_t dwReserved1;
  uint32_t dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

inline constexpr uint32_t DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr uint32_t DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr uint32_t DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr uint32_t DSCAPS_EMULDRIVER = 0x00000020;
inline constexpr uint32_t DSCAPS_CERTIFIED = 0x00000040;
inline constexpr uint32_t DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr uint32_t DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr uint32_t DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr uint32_t DSCAPS_SECONDARY16BIT = 0x00000800;

// Buffer description flags.
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
inline constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
inline constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr uint32_t DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

// Buffer status bits.
inline constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
inline constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;

inline constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;

inline constexpr int32_t DSBVOLUME_MIN = -10000;
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr int32_t DSBPAN_LEFT = -10000;
inline constexpr int32_t DSBPAN_RIGHT = 10000;
inline constexpr uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr uint32_t DSBFREQUENCY_MAX = 100000;

// Cooperative level the library opens every device with.
inline constexpr uint32_t DSSCL_EXCLUSIVE = 3;

// Speaker configurations (low byte).
inline constexpr uint32_t DSSPEAKER_DIRECTOUT = 0;
inline constexpr uint32_t DSSPEAKER_HEADPHONE = 1;
inline constexpr uint32_t DSSPEAKER_MONO = 2;
inline constexpr uint32_t DSSPEAKER_QUAD = 3;
inline constexpr uint32_t DSSPEAKER_STEREO = 4;
inline constexpr uint32_t DSSPEAKER_SURROUND = 5;

// Apply flag of the 3D setters: at once, or held until CommitDeferredSettings.
inline constexpr uint32_t DS3D_IMMEDIATE = 0;
inline constexpr uint32_t DS3D_DEFERRED = 1;

inline constexpr uint32_t DS3DMODE_NORMAL = 0;
inline constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
inline constexpr uint32_t DS3DMODE_DISABLE = 2;

// Listener parameter block, 64 bytes. The listener space is left-handed:
// x to the right, y up, z forward.
struct DS3DLISTENER {
  uint32_t dwSize;
  DsVector vPosition;
  DsVector vVelocity;
  DsVector vOrientFront;
  DsVector vOrientTop;
  float flDistanceFactor;
  float flRolloffFactor;
  float flDopplerFactor;
};
static_assert(sizeof(DS3DLISTENER) == 64);

// 3D buffer parameter block, 64 bytes.
struct DS3DBUFFER {
  uint32_t dwSize;
  DsVector vPosition;
  DsVector vVelocity;
  uint32_t dwInsideConeAngle;   // degrees
  uint32_t dwOutsideConeAngle;  // degrees
  DsVector vConeOrientation;
  int32_t lConeOutsideVolume;  // hundredths of a decibel
  float flMinDistance;
  float flMaxDistance;
  uint32_t dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64);

// Description of a buffer to create. On Windows this record is 36 bytes with
// a 32-bit format pointer; here the pointer is 64-bit, so the record is wider,
// but its size field still carries 36, the value devices check for.
struct BufferDescription {
  uint32_t dwSize = 36;
  uint32_t dwFlags = 0;
  uint32_t dwBufferBytes = 0;
  uint32_t dwReserved = 0;
  const WAVEFORMATEX* lpwfxFormat = nullptr;
  Guid guid3DAlgorithm = kGuidNull;
};

// Property-set support bits answered by QuerySupport.
inline constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
inline constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

}  // namespace tavrik::platform
