/*
 * Turns the caller's TAVRIK_Init record into one with every field in range. Each out-of-range
 * value is replaced with a default or a bound. The result is then copied field by field into the
 * engine's settings record, with no further checks.
 */
#include "api/init_params.h"

#include "api/pointer_probe.h"

namespace tavrik::api {
namespace {

// Keeps 0 and 1 and replaces anything else with the given fallback. For example, UseHW2D 2 becomes
// 1 and ListenerMode 5 becomes 0.
int32_t ZeroOrOne(int32_t value, int32_t otherwise) { return value == 0 || value == 1 ? value : otherwise; }

// Not greater than 0 (not-a-number included): 1; above 10: 10.
float Factor(float value) {
  if (!(value > 0.0f)) return 1.0f;
  return value > 10.0f ? 10.0f : value;
}

}  // namespace

InitParams NormaliseInitParams(const InitParams* given, int32_t deviceCount) {
  InitParams p{};
  if (api::IsReadable(given, sizeof(InitParams))) p = *given;
  // Zero, negative and too-large device indexes all become 0. With 3 devices, both 3 and -1 become
  // 0. With no devices, every value becomes 0.
  if (p.Device <= 0 || p.Device >= deviceCount) p.Device = 0;
  // No device plays below 100 Hz: such a rate is out of range like 0.
  if (p.SampleRate < 100) p.SampleRate = 44100;
  // Rates of 100 to 48000 pass unchanged; 96000 is lowered to 48000.
  if (p.SampleRate > 48000) p.SampleRate = 48000;
  if (p.BitPerSample != 8 && p.BitPerSample != 16) p.BitPerSample = 16;
  // A count of 0 channels gives the default 16, and 300 is lowered to 256. BufferSize below
  // follows the same pattern, with a default of 200 and a ceiling of 5000.
  if (p.Channels < 1) p.Channels = 16;
  if (p.Channels > 256) p.Channels = 256;
  p.UseHW2D = ZeroOrOne(p.UseHW2D, 1);
  p.UseHW3D = ZeroOrOne(p.UseHW3D, 1);
  if (p.UseAlg < 0 || p.UseAlg > 3) p.UseAlg = 0;
  if (p.BufferSize < 1) p.BufferSize = 200;
  if (p.BufferSize > 5000) p.BufferSize = 5000;
  p.ListenerMode = ZeroOrOne(p.ListenerMode, 0);
  p.DistanceFactor = Factor(p.DistanceFactor);
  p.RolloffFactor = Factor(p.RolloffFactor);
  p.DopplerFactor = Factor(p.DopplerFactor);
  return p;
}

engine::EngineSettings ToEngineSettings(const InitParams& p) {
  engine::EngineSettings s;
  s.window = p.Window;
  s.deviceIndex = p.Device;
  s.sampleRateHz = p.SampleRate;
  s.bitsPerSample = p.BitPerSample;
  s.channelCount = p.Channels;
  s.useHardware2D = p.UseHW2D;
  s.useHardware3D = p.UseHW3D;
  s.useAlgorithm = p.UseAlg;
  s.bufferSizeMilliseconds = p.BufferSize;
  s.listenerMode = p.ListenerMode;
  s.distanceFactor = p.DistanceFactor;
  s.rolloffFactor = p.RolloffFactor;
  s.dopplerFactor = p.DopplerFactor;
  return s;
}

}  // namespace tavrik::api
