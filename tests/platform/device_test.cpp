// What the mixer's devices accept and refuse, what they report, and the
// listener and 3D buffer setters' checks.
#include <limits>

#include "hrtf/hrtf_data.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

// Fed to the setters below, which must refuse NaN in any coordinate or distance.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Property set identifier queried with property 1 in CapsPropertySetsAndSpeakerConfig; only its
// identity matters here.
const Guid kEaxListenerV2{0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
// Matches no 3D algorithm, so creating a buffer with it must fail with invalid-parameter.
const Guid kUnknownAlgorithm{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

class DeviceTest : public RenderFixture {};

// Each row builds one description from its fields, then checks both the result and that a buffer
// comes back exactly when the result is success.
TEST_F(DeviceTest, BufferDescriptionsAreCheckedBeforeCreation) {
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    WAVEFORMATEX format;
    bool withFormat;
    Guid algorithm;
    DeviceResult expected;
  };
  // 44100 Hz, 16-bit mono, so a frame is 2 bytes; the bad formats below copy it and change one
  // field each.
  const WAVEFORMATEX good = MakePcmFormat(44100, 16, 1);
  WAVEFORMATEX adpcm = good;
  // A tag other than PCM's; the row built from this format expects refusal.
  adpcm.wFormatTag = 2;
  WAVEFORMATEX badAlign = good;
  // 16-bit mono needs 1 channel × 2 bytes = 2 bytes per block, so 4 disagrees with the rest of the
  // format.
  badAlign.nBlockAlign = 4;
  // Every 3D row combines the 3D control with a static buffer.
  const uint32_t f3D = DSBCAPS_CTRL3D | DSBCAPS_STATIC;
  // The HRTF algorithms are there when the measured responses are.
  const DeviceResult hrtf = HrtfDataSet::ForRate(44100) ? kDsOk : kDsErrUnsupported;
  // Rates are accepted from 100 to 100000 Hz inclusive, and lengths must be whole frames: 120
  // bytes is 20 six-byte frames for three 16-bit channels and 40 three-byte frames at 24 bits, so
  // channels and depth are the only faults in those rows, while 101 bytes of 2-byte frames leaves
  // one byte over. A primary buffer must come with neither a length nor a format.
  const Case cases[] = {
      {"plain", 36, 0, 100, good, true, kGuidNull, kDsOk},
      {"stereo 8-bit at 100 Hz", 36, 0, 100, MakePcmFormat(100, 8, 2), true, kGuidNull, kDsOk},
      {"100000 Hz", 36, 0, 100, MakePcmFormat(100000, 16, 2), true, kGuidNull, kDsOk},
      {"3D default algorithm", 36, f3D, 128, good, true, DS3DALG_DEFAULT, kDsOk},
      {"3D without virtualisation", 36, f3D, 128, good, true, DS3DALG_NO_VIRTUALIZATION, kDsOk},
      {"3D stereo (the probes' test buffer)", 36, 0x280B2, 128, MakePcmFormat(44100, 16, 2), true, kGuidNull, kDsOk},
      {"3D full HRTF", 36, f3D, 128, good, true, DS3DALG_HRTF_FULL, hrtf},
      {"3D light HRTF", 36, f3D, 128, good, true, DS3DALG_HRTF_LIGHT, hrtf},
      {"3D unknown algorithm", 36, f3D, 128, good, true, kUnknownAlgorithm, kDsErrInvalidParam},
      {"size field", 40, 0, 100, good, true, kGuidNull, kDsErrInvalidParam},
      {"no format", 36, 0, 100, good, false, kGuidNull, kDsErrInvalidParam},
      {"not PCM", 36, 0, 100, adpcm, true, kGuidNull, kDsErrInvalidParam},
      {"three channels", 36, 0, 120, MakePcmFormat(44100, 16, 3), true, kGuidNull, kDsErrInvalidParam},
      {"24 bits", 36, 0, 120, MakePcmFormat(44100, 24, 1), true, kGuidNull, kDsErrInvalidParam},
      {"99 Hz", 36, 0, 100, MakePcmFormat(99, 16, 1), true, kGuidNull, kDsErrInvalidParam},
      {"100001 Hz", 36, 0, 100, MakePcmFormat(100001, 16, 1), true, kGuidNull, kDsErrInvalidParam},
      {"block alignment", 36, 0, 100, badAlign, true, kGuidNull, kDsErrInvalidParam},
      {"zero bytes", 36, 0, 0, good, true, kGuidNull, kDsErrInvalidParam},
      {"part of a frame", 36, 0, 101, good, true, kGuidNull, kDsErrInvalidParam},
      {"hardware", 36, DSBCAPS_LOCHARDWARE, 100, good, true, kGuidNull, kDsErrUnsupported},
      {"primary with a length", 36, DSBCAPS_PRIMARYBUFFER, 100, good, false, kGuidNull, kDsErrInvalidParam},
      {"primary with a format", 36, DSBCAPS_PRIMARYBUFFER, 0, good, true, kGuidNull, kDsErrInvalidParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferDescription d;
    d.dwSize = c.size;
    d.dwFlags = c.flags;
    d.dwBufferBytes = c.bytes;
    // Only the "no format" row (and the first primary row) passes a null format pointer.
    d.lpwfxFormat = c.withFormat ? &c.format : nullptr;
    d.guid3DAlgorithm = c.algorithm;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), c.expected);
    // A refused creation must leave the output pointer null, not half filled.
    EXPECT_EQ(buffer != nullptr, c.expected == kDsOk);
  }
}

// Lock must grant exactly one region lying wholly inside the 100 bytes, with a length of at least
// one.
TEST_F(DeviceTest, LockTakesOneRegionInsideTheBuffer) {
  auto buffer = MakeBuffer(Constant(50, 0), 44100, 1);  // 100 bytes
  struct Case {
    uint32_t offset, length;
    DeviceResult expected;
  };
  // {60, 41} ends at byte 101. In {1, 0xFFFFFFFF} the sum 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so
  // a check made only on the wrapped end would let it through.
  const Case cases[] = {{0, 100, kDsOk}, {50, 50, kDsOk}, {99, 1, kDsOk},
                        {0, 0, kDsErrInvalidParam}, {100, 1, kDsErrInvalidParam},
                        {60, 41, kDsErrInvalidParam}, {1, 0xFFFFFFFF, kDsErrInvalidParam}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    void* region = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(buffer->Lock(c.offset, c.length, &region, &bytes), c.expected);
    if (c.expected == kDsOk) {
      // The granted length equals the request exactly; no row is cut short to fit.
      EXPECT_EQ(bytes, c.length);
      // Each successful row unlocks before the next row locks.
      EXPECT_EQ(buffer->Unlock(region, bytes), kDsOk);
    }
  }
  void* region = nullptr;
  uint32_t bytes = 0;
  // A null region pointer is refused even for a range that fits.
  EXPECT_EQ(buffer->Lock(0, 10, nullptr, &bytes), kDsErrInvalidParam);
  ASSERT_EQ(buffer->Lock(90, 10, &region, &bytes), kDsOk);
  // The lock at 90 ends at 100; unlocking 11 bytes from there would reach byte 101.
  EXPECT_EQ(buffer->Unlock(region, 11), kDsErrInvalidParam);  // beyond the end
  EXPECT_EQ(buffer->Unlock(nullptr, 0), kDsErrInvalidParam);
}

// Every range is checked at both ends and once inside, then one step past each end, and refusals
// must leave the stored values alone.
TEST_F(DeviceTest, ValuesSetAreValuesReadAndOutOfRangeIsRefused) {
  auto buffer = MakeBuffer(Constant(50, 0), 22050, 1);
  // Seeds differ from every value set below, so a getter that leaves its output unwritten fails
  // the comparisons.
  int32_t volume = 1, pan = 1;
  uint32_t frequency = 0;
  for (int32_t v : {DSBVOLUME_MIN, -1234, DSBVOLUME_MAX}) {
    ASSERT_EQ(buffer->SetVolume(v), kDsOk);
    ASSERT_EQ(buffer->GetVolume(&volume), kDsOk);
    EXPECT_EQ(volume, v);
  }
  for (int32_t p : {DSBPAN_LEFT, 777, DSBPAN_RIGHT}) {
    ASSERT_EQ(buffer->SetPan(p), kDsOk);
    ASSERT_EQ(buffer->GetPan(&pan), kDsOk);
    EXPECT_EQ(pan, p);
  }
  for (uint32_t f : {DSBFREQUENCY_MIN, 12345u, DSBFREQUENCY_MAX}) {
    ASSERT_EQ(buffer->SetFrequency(f), kDsOk);
    ASSERT_EQ(buffer->GetFrequency(&frequency), kDsOk);
    EXPECT_EQ(frequency, f);
  }
  ASSERT_EQ(buffer->SetFrequency(0), kDsOk);  // back to the format's rate
  ASSERT_EQ(buffer->GetFrequency(&frequency), kDsOk);
  EXPECT_EQ(frequency, 22050u);

  // Known values are stored first so that the reads after the refusals show nothing was
  // overwritten.
  ASSERT_EQ(buffer->SetVolume(-500), kDsOk);
  ASSERT_EQ(buffer->SetPan(500), kDsOk);
  // Each refused value lies one step past an end of its range.
  EXPECT_EQ(buffer->SetVolume(-10001), kDsErrInvalidParam);
  EXPECT_EQ(buffer->SetVolume(1), kDsErrInvalidParam);
  EXPECT_EQ(buffer->SetPan(-10001), kDsErrInvalidParam);
  EXPECT_EQ(buffer->SetPan(10001), kDsErrInvalidParam);
  EXPECT_EQ(buffer->SetFrequency(99), kDsErrInvalidParam);
  EXPECT_EQ(buffer->SetFrequency(100001), kDsErrInvalidParam);
  // The buffer holds 50 mono 16-bit samples, 100 bytes, so position 100 is one past its last byte.
  EXPECT_EQ(buffer->SetCurrentPosition(100), kDsErrInvalidParam);
  // Play accepts only the flags it knows; 2 is refused.
  EXPECT_EQ(buffer->Play(2), kDsErrInvalidParam);
  ASSERT_EQ(buffer->GetVolume(&volume), kDsOk);
  ASSERT_EQ(buffer->GetPan(&pan), kDsOk);
  ASSERT_EQ(buffer->GetFrequency(&frequency), kDsOk);
  // Still the values from before the refusals, and the frequency from setting 0 earlier.
  EXPECT_EQ(volume, -500);
  EXPECT_EQ(pan, 500);
  EXPECT_EQ(frequency, 22050u);
  EXPECT_EQ(buffer->GetVolume(nullptr), kDsErrInvalidParam);

  // Controls the buffer was not created with are refused.
  WAVEFORMATEX format = MakePcmFormat(22050, 16, 1);
  BufferDescription plain;
  plain.dwBufferBytes = 100;
  plain.lpwfxFormat = &format;
  std::shared_ptr<SoundBuffer> bare;
  ASSERT_EQ(device_->CreateSoundBuffer(plain, &bare), kDsOk);
  // A control the buffer lacks gives unsupported rather than invalid-parameter, even for a value
  // inside the range.
  EXPECT_EQ(bare->SetVolume(-100), kDsErrUnsupported);
  EXPECT_EQ(bare->SetPan(100), kDsErrUnsupported);
  EXPECT_EQ(bare->SetFrequency(11025), kDsErrUnsupported);
  // Without the 3D control neither a 3D buffer nor a listener interface is handed out.
  EXPECT_EQ(bare->Query3DBuffer(), nullptr);
  EXPECT_EQ(bare->QueryListener(), nullptr);
}

TEST_F(DeviceTest, ThreeDParametersAreChecked) {
  auto buffer = MakeBuffer(Constant(50, 0), 22050, 1, DSBCAPS_CTRL3D);
  auto b3D = buffer->Query3DBuffer();
  ASSERT_TRUE(b3D);
  // The size field must hold sizeof(params) before the call; the size-60 record below is refused
  // by both the getter and the setter.
  DS3DBUFFER params{};
  params.dwSize = sizeof(params);
  ASSERT_EQ(b3D->GetAllParameters(&params), kDsOk);
  // A fresh 3D buffer reads back an inside cone of 360 degrees, a minimum distance of 1 and normal
  // mode.
  EXPECT_EQ(params.dwInsideConeAngle, 360u);
  EXPECT_EQ(params.flMinDistance, 1.0f);
  EXPECT_EQ(params.dwMode, DS3DMODE_NORMAL);

  EXPECT_EQ(b3D->SetPosition(1, 2, 3, 2), kDsErrInvalidParam);  // apply flag
  EXPECT_EQ(b3D->SetPosition(kNan, 0, 0, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetVelocity(0, std::numeric_limits<float>::infinity(), 0, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetMinDistance(0.0f, DS3D_IMMEDIATE), kDsErrInvalidParam);
  // Also refused when deferred, so the check happens at the call and not when deferred values are
  // applied.
  EXPECT_EQ(b3D->SetMinDistance(-1.0f, DS3D_DEFERRED), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetMaxDistance(kNan, DS3D_IMMEDIATE), kDsErrInvalidParam);
  // An outside cone angle of 361 exceeds a full circle.
  EXPECT_EQ(b3D->SetConeAngles(10, 361, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetConeOutsideVolume(1, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetConeOutsideVolume(-10001, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->SetMode(3, DS3D_IMMEDIATE), kDsErrInvalidParam);
  DS3DBUFFER wrongSize = params;
  wrongSize.dwSize = 60;
  EXPECT_EQ(b3D->SetAllParameters(wrongSize, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(b3D->GetAllParameters(&wrongSize), kDsErrInvalidParam);

  DS3DBUFFER after{};
  after.dwSize = sizeof(after);
  ASSERT_EQ(b3D->GetAllParameters(&after), kDsOk);
  EXPECT_EQ(std::memcmp(&after, &params, sizeof(after)), 0);  // nothing refused was stored

  // The extremes are accepted: inside cone 0, outside cone 360, outside volume at its minimum; the
  // whole record must then read back byte for byte.
  params.vPosition = {1, 2, 3};
  params.dwInsideConeAngle = 0;
  params.dwOutsideConeAngle = 360;
  params.lConeOutsideVolume = DSBVOLUME_MIN;
  ASSERT_EQ(b3D->SetAllParameters(params, DS3D_IMMEDIATE), kDsOk);
  ASSERT_EQ(b3D->GetAllParameters(&after), kDsOk);
  EXPECT_EQ(std::memcmp(&after, &params, sizeof(after)), 0);
}

// The listener comes from the fixture; refused setters must leave its record untouched, and
// accepted ones, deferred included, must show up in GetAllParameters.
TEST_F(DeviceTest, ListenerParametersAreChecked) {
  DS3DLISTENER params{};
  params.dwSize = sizeof(params);
  ASSERT_EQ(listener_->GetAllParameters(&params), kDsOk);
  // The default orientation has the front along +z and the top along +y.
  EXPECT_EQ(params.vOrientFront.z, 1.0f);
  EXPECT_EQ(params.vOrientTop.y, 1.0f);
  EXPECT_EQ(params.flDistanceFactor, 1.0f);

  EXPECT_EQ(listener_->SetOrientation(0, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), kDsErrInvalidParam);  // no front
  EXPECT_EQ(listener_->SetOrientation(0, 0, 1, 0, 0, 2, DS3D_IMMEDIATE), kDsErrInvalidParam);  // parallel
  EXPECT_EQ(listener_->SetPosition(kNan, 0, 0, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(listener_->SetDistanceFactor(0.0f, DS3D_IMMEDIATE), kDsErrInvalidParam);
  // The rolloff factor tops out at 10: 10.5 is refused here, 10.0 is accepted below.
  EXPECT_EQ(listener_->SetRolloffFactor(10.5f, DS3D_IMMEDIATE), kDsErrInvalidParam);
  EXPECT_EQ(listener_->SetDopplerFactor(-1.0f, DS3D_IMMEDIATE), kDsErrInvalidParam);
  // 7 is neither the immediate nor the deferred apply flag.
  EXPECT_EQ(listener_->SetVelocity(1, 2, 3, 7), kDsErrInvalidParam);

  DS3DLISTENER after{};
  after.dwSize = sizeof(after);
  ASSERT_EQ(listener_->GetAllParameters(&after), kDsOk);
  EXPECT_EQ(std::memcmp(&after, &params, sizeof(after)), 0);

  // A top that is not square to the front is accepted (and squared up).
  EXPECT_EQ(listener_->SetOrientation(0, 0, 1, 0, 1, 1, DS3D_IMMEDIATE), kDsOk);
  EXPECT_EQ(listener_->SetRolloffFactor(10.0f, DS3D_IMMEDIATE), kDsOk);
  EXPECT_EQ(listener_->SetDopplerFactor(0.0f, DS3D_IMMEDIATE), kDsOk);
  // Set deferred, yet the read just below already returns 0.3048.
  EXPECT_EQ(listener_->SetDistanceFactor(0.3048f, DS3D_DEFERRED), kDsOk);
  ASSERT_EQ(listener_->GetAllParameters(&after), kDsOk);
  EXPECT_EQ(after.flDistanceFactor, 0.3048f);
}

// A zero size field is refused; the caps then list only software mixing of mono and stereo at 8
// and 16 bits, with no hardware buffers or memory.
TEST_F(DeviceTest, CapsPropertySetsAndSpeakerConfig) {
  DSCAPS caps{};
  EXPECT_EQ(device_->GetCaps(&caps), kDsErrInvalidParam);  // size field not set
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(device_->GetCaps(&caps), kDsOk);
  EXPECT_EQ(caps.dwFlags, DSCAPS_CONTINUOUSRATE | DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT |
                              DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                              DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT);
  // The same 100 to 100000 Hz range that CreateSoundBuffer enforces.
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 100000u);
  EXPECT_EQ(caps.dwMaxHwMixingAllBuffers, 0u);
  EXPECT_EQ(caps.dwMaxHw3DAllBuffers, 0u);
  EXPECT_EQ(caps.dwTotalHwMemBytes, 0u);

  // EAX is carried on 3D buffers only; a 2D buffer answers without support.
  auto buffer3D = MakeBuffer(Constant(64, 0), 44100, 2, DSBCAPS_CTRL3D | DSBCAPS_STATIC);
  auto set3D = buffer3D->QueryPropertySet();
  ASSERT_TRUE(set3D);
  uint32_t support = 0;
  ASSERT_EQ(set3D->QuerySupport(kEaxListenerV2, 1, &support), kDsOk);
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
  auto buffer2D = MakeBuffer(Constant(64, 0), 44100, 2, DSBCAPS_STATIC);
  auto set2D = buffer2D->QueryPropertySet();
  ASSERT_TRUE(set2D);
  // Seeded with every low bit set, so the check passes only if QuerySupport clears the get and set
  // bits.
  support = 0xFF;
  ASSERT_EQ(set2D->QuerySupport(kEaxListenerV2, 1, &support), kDsOk);
  EXPECT_EQ(support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET), 0u);
  uint8_t data[56] = {};
  uint32_t returned = 1;
  // Any non-success result counts; the test does not pin which failure a 2D buffer gives.
  EXPECT_FALSE(Succeeded(set2D->Get(kEaxListenerV2, 1, nullptr, 0, data, sizeof(data), &returned)));
  EXPECT_FALSE(Succeeded(set2D->Set(kEaxListenerV2, 1, nullptr, 0, data, sizeof(data))));

  // Each configuration, including a stereo value with upper bits set, must read back exactly as
  // written.
  for (uint32_t config : {DSSPEAKER_DIRECTOUT, DSSPEAKER_HEADPHONE, DSSPEAKER_MONO, DSSPEAKER_QUAD,
                          DSSPEAKER_STEREO, DSSPEAKER_SURROUND, DSSPEAKER_STEREO | 0x00050000u}) {
    ASSERT_EQ(device_->SetSpeakerConfig(config), kDsOk);
    uint32_t read = 0;
    ASSERT_EQ(device_->GetSpeakerConfig(&read), kDsOk);
    EXPECT_EQ(read, config);
  }
  // 6 is not among the accepted configurations.
  EXPECT_EQ(device_->SetSpeakerConfig(6), kDsErrInvalidParam);
}

// The primary buffer defaults to 48000 Hz and refuses a 12-bit depth, 4 channels or 50 Hz, keeping
// its format through each refusal.
TEST_F(DeviceTest, PrimaryBufferTakesOnlyOutputFormats) {
  WAVEFORMATEX format{};
  ASSERT_EQ(primary_->GetFormat(&format), kDsOk);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);
  EXPECT_EQ(primary_->SetFormat(MakePcmFormat(44100, 12, 2)), kDsErrInvalidParam);
  EXPECT_EQ(primary_->SetFormat(MakePcmFormat(44100, 16, 4)), kDsErrInvalidParam);
  EXPECT_EQ(primary_->SetFormat(MakePcmFormat(50, 16, 2)), kDsErrInvalidParam);
  ASSERT_EQ(primary_->GetFormat(&format), kDsOk);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);

  void* region = nullptr;
  uint32_t bytes = 0;
  // The primary buffer cannot be locked, and it refuses out-of-range volumes and has no 3D
  // interface.
  EXPECT_FALSE(Succeeded(primary_->Lock(0, 4, &region, &bytes)));
  EXPECT_EQ(primary_->SetVolume(-10001), kDsErrInvalidParam);
  EXPECT_EQ(primary_->Query3DBuffer(), nullptr);

  // One primary buffer per device.
  BufferDescription again;
  // Asking for another primary buffer, with 3D control added, succeeds but hands back the same
  // object.
  again.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  std::shared_ptr<SoundBuffer> second;
  ASSERT_EQ(device_->CreateSoundBuffer(again, &second), kDsOk);
  EXPECT_EQ(second, primary_);
}

// The engine may release sub-interfaces and the device in any order.
TEST_F(DeviceTest, SubInterfacesOutliveTheirDevice) {
  // The buffer and the device are released first, then their 3D interface and listener must still
  // answer.
  auto buffer = MakeBuffer(Constant(50, 100), 22050, 1, DSBCAPS_CTRL3D);
  auto b3D = buffer->Query3DBuffer();
  auto set = buffer->QueryPropertySet();
  buffer.reset();
  device_.reset();
  EXPECT_EQ(b3D->SetPosition(1, 1, 1, DS3D_IMMEDIATE), kDsOk);
  // With the buffer and device gone, a 16-frame request produces no frames.
  EXPECT_TRUE(driver_->Render(16).empty());  // nothing left to render
  EXPECT_EQ(listener_->SetPosition(2, 2, 2, DS3D_IMMEDIATE), kDsOk);
}

}  // namespace
}  // namespace tavrik::platform::testing
