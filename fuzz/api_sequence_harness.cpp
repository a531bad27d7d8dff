// The API-sequence harness: the input is a driver choice followed by a
// sequence of exports with their arguments, run against the library as a
// game would call it, with update passes and rendering in between. Handles
// come from earlier results, earlier results with another generation (stale)
// or raw values (garbage). Each run starts from a torn-down library and ends
// with TAVRIK_Free; what the library promises beyond the sanitizers is
// checked on every result.
#include <tavrik/tavrik.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine_lifecycle.h"
#include "engine/update_thread.h"
#include "fuzz_input.h"
#include "harness_checks.h"
#include "harnesses.h"
#include "platform/clock.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"
#include "scripted_driver.h"
#include "sound_set.h"

namespace tavrik::fuzz {
namespace {

// Frames rendered per run, at most: the mixer's cost grows with every frame,
// and a run must stay far below a millisecond or two.
constexpr uint32_t kRenderFrameLimit = 1u << 15;
// A run stops after this many operations even if input bytes remain, so one long input cannot make
// a single run slow.
constexpr size_t kOperationLimit = 256;
// Caps each of the remembered sample and channel handle lists; once a list is full, Remember
// overwrites a slot instead of growing it.
constexpr size_t kHandleLimit = 64;

// The order matters. OpOfByte maps bytes by position, Play tells group plays from sample plays
// with op >= Op::GroupPlay, and the four costly operations must stay last before kCount.
enum class Op : uint8_t {
  UpdatePass,
  Render,
  Pause,
  Stop,
  SetDevice,
  EngineGetters,
  EngineSetters,
  SetCallbacks,
  Load,
  Unload,
  UnloadAll,
  SampleInfo,
  SampleSetDefault,
  SampleGetDefault,
  Play,
  PlayEx,
  Play3D,
  Play3DEx,
  GroupPlay,
  GroupPlayEx,
  GroupPlay3D,
  GroupPlay3DEx,
  SamplePauseStop,
  ChannelStartPauseStop,
  ChannelSetters,
  ChannelGetters,
  ChannelFragment,
  ChannelWorker,
  ChannelGroup,
  ListenerSetters,
  ListenerGetters,
  ListenerWorker,
  Channel3DSetters,
  Channel3DGetters,
  Eax,
  ZoomFx,
  CheckHandles,
  // Starting and ending the engine and the library cost far more than any
  // other call: only the top byte values name them, so a run spends its
  // time among the voices rather than in set-up.
  Init,
  InitDefaults,
  Free,
  SwitchDriver,
  kCount
};
// With the enum as declared, Init is value 37, so 4 costly operations follow and they own bytes
// 252 to 255.
constexpr uint8_t kFirstCostlyOp = static_cast<uint8_t>(Op::Init);
constexpr uint8_t kCostlyOpCount = static_cast<uint8_t>(Op::kCount) - kFirstCostlyOp;
constexpr uint8_t kFirstCostlyOpByte = 256 - kCostlyOpCount;

// Bytes 252 to 255 give Init, InitDefaults, Free and SwitchDriver, one byte each. Every lower byte
// is taken modulo 37: byte 40 gives Stop and byte 251 gives ListenerSetters (251 % 37 = 29).
// kCount is never produced.
Op OpOfByte(uint8_t byte) {
  if (byte >= kFirstCostlyOpByte) return static_cast<Op>(kFirstCostlyOp + (byte - kFirstCostlyOpByte));
  return static_cast<Op>(byte % kFirstCostlyOp);
}

// The state of one run, reachable from the workers (plain function
// pointers) through g_run.
struct Run {
  // The run owns its own copy of the input cursor, and every helper reads bytes through
  // g_run->input.
  explicit Run(FuzzInput in) : input(in) {}
  FuzzInput input;
  // Render only drives frames while this holds the render-on-demand driver.
  std::shared_ptr<platform::RenderDriver> render;  // null when the scripted driver is in force
  // Handles are kept only when a load or play returned a positive value; they are the source for
  // PickSample and PickChannel.
  std::vector<int32_t> samples;
  std::vector<int32_t> channels;
  // A running total compared with kRenderFrameLimit before each Render operation.
  uint32_t renderedFrames = 0;
  // Set by PlayResult on any positive play result, and returned by RunApiSequenceHarness.
  bool played = false;
};

// Points at the current Run only while RunApiSequenceHarness is running. The workers and helpers
// use it because the library calls them through plain function pointers.
Run* g_run = nullptr;
// Reset to 1000 at the start of each run, and advanced only by UpdatePass, so time in the library
// moves only when the input asks for it.
uint32_t g_clockMilliseconds = 0;
// Blocks handed out by CountingAlloc minus blocks returned to CountingFree. It must be back to
// zero after the final TAVRIK_Free.
long g_outstandingBlocks = 0;

// Installed once per process as the library's clock source.
uint32_t FuzzClock() { return g_clockMilliseconds; }

// A zero-byte request returns null and is not counted. calloc hands back zero-filled memory, and
// only a successful allocation increments the count.
void* CountingAlloc(uint32_t byteCount) {
  if (byteCount == 0) return nullptr;
  void* block = std::calloc(1, byteCount);
  if (block != nullptr) ++g_outstandingBlocks;
  return block;
}

// Freeing null is ignored, so it does not unbalance the count.
void CountingFree(void* block) {
  if (block == nullptr) return;
  --g_outstandingBlocks;
  std::free(block);
}

// Every result is a value of 0 or more, or one of the library's codes.
int32_t Checked(int32_t result) {
  // Only checks the lower bound. Any value at or above TAVRIK_ERROR_GET_MIXER_PARAM passes, and
  // callers add their own checks for zero or upper limits.
  Require(result >= TAVRIK_ERROR_GET_MIXER_PARAM, "a result is below every error code");
  return result;
}

// Zero and negative results (error codes) are never stored. When the list is full, the slot is
// picked by handle % 64: handle 130 replaces slot 2. Duplicates can therefore sit in the list.
void Remember(std::vector<int32_t>& handles, int32_t handle) {
  if (handle <= 0) return;
  if (handles.size() < kHandleLimit) {
    handles.push_back(handle);
  } else {
    handles[static_cast<size_t>(handle) % kHandleLimit] = handle;
  }
}

// Any play may fail with a negative code, but 0 is never an accepted answer. Only positive results
// are remembered and count as played.
int32_t PlayResult(int32_t result) {
  Require(Checked(result) != 0, "a play returned 0");
  if (result > 0) {
    Remember(g_run->channels, result);
    g_run->played = true;
  }
  return result;
}

// A handle of the kind whose generation sits at generationShift: a known
// one, a known one from another generation, or any value at all.
int32_t PickHandle(const std::vector<int32_t>& known, int generationShift) {
  // The mode byte is read first. The index byte is read only when a known handle will be used, so
  // an empty list consumes less input.
  FuzzInput& in = g_run->input;
  const uint8_t how = in.Byte();
  // Mode 3 of 4, or an empty list, gives a raw integer from the input: a garbage handle.
  if (known.empty() || how % 4 == 3) return in.Int();
  const int32_t handle = known[in.Byte() % known.size()];
  // Mode 2 of 4 adds one step at the generation bit, giving a stale handle. Modes 0 and 1 return
  // the known handle unchanged.
  if (how % 4 == 2) return handle + (1 << generationShift);
  return handle;
}
// Channel handles keep their generation at bit 8, so a stale channel is the known one plus 256.
// For samples, at bit 16, it is plus 65536.
int32_t PickChannel() { return PickHandle(g_run->channels, 8); }
int32_t PickSample() { return PickHandle(g_run->samples, 16); }

// Null or a vector of fuzzed values. Calls that read several arguments from
// the input read them into locals first: the order in which a call's
// arguments are evaluated differs between compilers.
const TAVRIK_Vector3* PickVector(TAVRIK_Vector3& storage) {
  FuzzInput& in = g_run->input;
  // One time in four this passes null, to exercise the library's null-pointer checks.
  if (in.Byte() % 4 == 0) return nullptr;
  // The three floats are read inside a braced initializer, which evaluates left to right, so x, y
  // and z take bytes in order. The returned pointer lives only as long as the caller's storage.
  storage = {in.Float(), in.Float(), in.Float()};
  return &storage;
}

template <class T>
T* MaybeNull(T* pointer) {
  // Each call consumes one byte and returns null for one byte value in eight.
  return g_run->input.Byte() % 8 == 0 ? nullptr : pointer;
}

// The sound set's file callbacks and the counting memory callbacks, as a
// game installs its own after each start; now and then a refused install
// first.
void InstallCallbacks() {
  FuzzInput& in = g_run->input;
  const uint8_t which = in.Byte();
  // One byte value in eight first tries installs with a null callback and requires each to be
  // refused.
  if (which % 8 == 7) {
    // Refused: a null among the callbacks installs nothing.
    Require(Checked(TAVRIK_SetFileCallbacks(SoundSetOpen, nullptr, SoundSetRead, SoundSetClose)) ==
                TAVRIK_ERROR_INVALID_PARAM,
            "a null file callback was taken");
    Require(Checked(TAVRIK_SetMemoryCallbacks(nullptr, CountingFree)) == TAVRIK_ERROR_INVALID_PARAM,
            "a null memory callback was taken");
  }
  // The full set is installed afterwards every time, so later calls always run with the sound
  // set's files and the counting allocator.
  Checked(TAVRIK_SetFileCallbacks(SoundSetOpen, SoundSetSeek, SoundSetRead, SoundSetClose));
  Checked(TAVRIK_SetMemoryCallbacks(CountingAlloc, CountingFree));
}

// What a worker does is chosen by its parameter: it may end its voice,
// steer it, start another voice, or stop, restart or free the engine.
int32_t FuzzChannelWorker(int32_t channel, int32_t param) {
  // The low three bits of param choose the action and the bits above are its argument. Param
  // 0x1203 selects case 3 and sets the volume to 0x12 (18).
  const int32_t argument = param >> 8;
  switch (param & 7) {
    // Cases 0 and 1 call nothing and differ only in the value returned to the library.
    case 0: return 0;
    case 1: return 1;
    case 2: Checked(TAVRIK_Channel_Stop(channel)); return 1;
    case 3: Checked(TAVRIK_Channel_SetVolume(channel, argument)); return 1;
    // Starts a voice from inside a worker, using the first remembered sample, or the argument as a
    // raw handle when none is known.
    case 4: PlayResult(TAVRIK_Sample_Play(g_run->samples.empty() ? argument : g_run->samples.front(), 0, 0, 1)); return 1;
    case 5: Checked(TAVRIK_Channel_SetPlayPosition(channel, argument)); return 1;
    // Tears the whole library down from inside its own worker callback.
    case 6: TAVRIK_Free(); return 1;
    // Stops the engine and returns the argument's lowest bit.
    default: Checked(TAVRIK_Stop()); return argument & 1;
  }
}

int32_t FuzzListenerWorker(int32_t param) {
  // The x coordinate comes from param, so each worker parameter gives a different listener
  // position.
  TAVRIK_Vector3 position = {static_cast<float>(param), 0.0f, 1.0f};
  switch (param & 3) {
    case 0: return 0;
    case 1: Checked(TAVRIK_Listener_SetPosition(&position)); return 1;
    case 2: Checked(TAVRIK_Channel_Stop(g_run->channels.empty() ? param : g_run->channels.back())); return 1;
    // Clears the listener worker from inside that same worker.
    default: Checked(TAVRIK_Listener_SetWorker(nullptr, 0, 0)); return 1;
  }
}

// The render-on-demand driver or a scripted one with fuzzed devices: their
// count, capabilities, EAX, ZoomFX and 3D algorithms, and an operation each
// refuses.
void InstallDriver(FuzzInput& in) {
  // An even byte chooses the render driver. An odd byte chooses the scripted one, and its upper
  // bits then set the device count and whether any output exists.
  const uint8_t choice = in.Byte();
  if (choice % 2 == 0) {
    g_run->render = std::make_shared<platform::RenderDriver>();
    platform::InstallDriver(g_run->render);
    return;
  }
  g_run->render = nullptr;
  std::vector<platform::ScriptedDeviceSpec> devices;
  // Gives 1 to 3 devices: choice 0x07 gives (3 % 3) + 1 = 1, and choice 0x03 gives 2.
  const int deviceCount = 1 + (choice >> 1) % 3;
  for (int i = 0; i < deviceCount; ++i) {
    platform::ScriptedDeviceSpec spec;
    spec.description = "Scripted device " + std::to_string(i);
    // Device 0 keeps the spec's default identifier, while each later device gets a distinct Guid
    // built from its index.
    if (i > 0) spec.identifier = platform::Guid{static_cast<uint32_t>(0x1000 + i), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    spec.caps.dwSize = sizeof(platform::DSCAPS);
    spec.caps.dwFlags = in.U32();
    spec.caps.dwFreeHwMixingAllBuffers = in.Byte();
    spec.caps.dwFreeHw3DAllBuffers = in.Byte();
    const uint8_t features = in.Byte();
    // The first EAX flag is always false, and features bits 0 to 2 set the other three. Bit 3
    // turns ZoomFX on.
    spec.eax = {false, (features & 1) != 0, (features & 2) != 0, (features & 4) != 0};
    spec.zoomFx = (features & 8) != 0;
    // The first 3D algorithm is always available; bits 4 to 6 of features add the others.
    spec.algorithms = {true, (features & 16) != 0, (features & 32) != 0, (features & 64) != 0};
    const uint8_t refused = in.Byte();
    // Only odd bytes below twice the number of ScriptedOp values up to PropertyQuerySupport refuse
    // an operation, namely refused / 2: byte 5 refuses op 2. Every other byte refuses nothing.
    if (refused < 2 * (static_cast<int>(platform::ScriptedOp::PropertyQuerySupport) + 1) && refused % 2 == 1) {
      spec.refused.insert(static_cast<platform::ScriptedOp>(refused / 2));
    }
    devices.push_back(std::move(spec));
  }
  // Rarely, a machine with no output at all.
  const bool hasOutputDevices = (choice & 0xF0) != 0xF0;
  // The specs are moved in, so devices is not used after this call.
  platform::InstallDriver(std::make_shared<platform::ScriptedDriver>(std::move(devices), hasOutputDevices));
}

void Init(FuzzInput& in) {
  TAVRIK_InitParams params;
  // Window is nonzero in only one run in four; otherwise it stays 0 and no input is read for it.
  params.Window = in.Byte() % 4 == 0 ? in.U32() : 0;
  params.Device = in.Int();
  params.SampleRate = in.Int();
  params.BitPerSample = in.Int();
  params.Channels = in.Int();
  params.UseHW2D = in.Int();
  params.UseHW3D = in.Int();
  params.UseAlg = in.Int();
  params.BufferSize = in.Int();
  params.ListenerMode = in.Int();
  params.DistanceFactor = in.Float();
  params.RolloffFactor = in.Float();
  params.DopplerFactor = in.Float();
  const uint8_t flags = in.Byte();
  // Now and then the system refuses the update thread.
  if (flags % 16 == 15) engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Refused);
  // Bit 4 of flags passes null instead of the fuzzed record. Every field has already been read, so
  // the input consumed is the same either way.
  Checked(TAVRIK_Init((flags & 16) != 0 ? nullptr : &params));
  engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
}

void SampleDefaultFrom(FuzzInput& in, TAVRIK_SampleDefault& record) {
  // Keeps the group in 0 to 3 while the other fields take any value.
  record.SampleGroupID = in.Byte() % 4;
  record.Priority = in.Int();
  record.Frequency = in.Int();
  record.Volume = in.Int();
  record.Pan = in.Int();
  record.MinDist = in.Float();
  record.MaxDist = in.Float();
}

void Load(FuzzInput& in) {
  const std::vector<NamedSound>& sounds = SoundSet();
  const uint8_t which = in.Byte();
  // Bytes below 30 times the set's size name a real sound and the rest name the missing one. With
  // 4 sounds, bytes 0 to 119 load sound byte % 4 and bytes 120 to 255 load kMissingSoundName.
  const char* name = which < sounds.size() * 30 ? sounds[which % sounds.size()].Name : kMissingSoundName;
  // One byte in three leads to a raw integer flag. Otherwise a second byte gives 0 or 1.
  const int32_t memFlag = in.Byte() % 3 == 2 ? in.Int() : in.Byte() % 2;
  TAVRIK_SampleDefault defaults;
  const bool withDefaults = in.Byte() % 2 == 1;
  if (withDefaults) SampleDefaultFrom(in, defaults);
  // The defaults record is passed only when it was filled, so uninitialized fields never reach the
  // library.
  const int32_t handle = Checked(TAVRIK_Sample_LoadFile(name, memFlag, withDefaults ? &defaults : nullptr));
  // A load may fail with an error code, but it must never return 0.
  Require(handle != 0, "a load returned 0");
  Remember(g_run->samples, handle);
}

void EngineGetters(FuzzInput& in) {
  switch (in.Byte() % 10) {
    case 0: Checked(TAVRIK_GetDevice()); break;
    case 1: Checked(TAVRIK_GetNumDevice()); break;
    case 2: {
      // The buffer is on the stack. The length cap below keeps the library from being told it has
      // more room than exists; negative lengths still pass through.
      char name[512];
      int32_t length = in.Int();
      // A length of 1000 becomes 512.
      if (length > static_cast<int32_t>(sizeof name)) length = sizeof name;
      const int32_t device = in.Int();
      Checked(TAVRIK_GetDeviceName(device, MaybeNull(name), length));
      break;
    }
    case 3: {
      TAVRIK_DeviceCaps caps;
      const int32_t device = in.Int();
      Checked(TAVRIK_GetDeviceCaps(device, MaybeNull(&caps)));
      break;
    }
    case 4: Checked(TAVRIK_GetEAXVersion()); break;
    case 5: {
      TAVRIK_ChannelsInfo info;
      Checked(TAVRIK_GetChannelsInfo(MaybeNull(&info)));
      break;
    }
    case 6: {
      // The first pointer is taken into a local so the two MaybeNull bytes are read in a fixed
      // order.
      int32_t hw2d = 0, hw3d = 0;
      int32_t* out2d = MaybeNull(&hw2d);
      Checked(TAVRIK_GetHardwareAcceleration(out2d, MaybeNull(&hw3d)));
      break;
    }
    case 7: Checked(TAVRIK_GetSpeakerMode()); break;
    case 8: Checked(TAVRIK_Get3DAlgorithm()); break;
    default: Checked(TAVRIK_GetBufferSize()); break;
  }
}

void EngineSetters(FuzzInput& in) {
  switch (in.Byte() % 4) {
    case 0: {
      // Read before the call, because the order in which a call evaluates its arguments is
      // unspecified.
      const int32_t hw2d = in.Int();
      Checked(TAVRIK_SetHardwareAcceleration(hw2d, in.Int()));
      break;
    }
    case 1: Checked(TAVRIK_SetSpeakerMode(in.Int())); break;
    case 2: Checked(TAVRIK_Set3DAlgorithm(in.Int())); break;
    default: Checked(TAVRIK_SetBufferSize(in.Int())); break;
  }
}

void SampleInfo(FuzzInput& in) {
  // The selector byte is read before PickSample, so each byte's role in the input is fixed.
  const uint8_t which = in.Byte();
  const int32_t sample = PickSample();
  switch (which % 3) {
    case 0: Checked(TAVRIK_Sample_GetFileLength(sample)); break;
    case 1: Checked(TAVRIK_Sample_GetFileLengthMs(sample)); break;
    default: Checked(TAVRIK_Sample_GetFileFrequency(sample)); break;
  }
}

// The arguments every play takes first: loop, channel group, start.
struct PlayHead {
  // Filled from one byte by ReadPlayHead, plus an extra integer when the group is raw.
  int32_t loop, group, start;
};
PlayHead ReadPlayHead(FuzzInput& in) {
  const uint8_t bits = in.Byte();
  // Bit 0 is the loop flag. Bits 1 and 2 give group 0 to 2, or a raw integer when both are set. A
  // set bit 3 gives start 0, otherwise start is 1. Byte 0x0B gives loop 1, group 1 and start 0.
  return {bits & 1, (bits >> 1) % 4 == 3 ? in.Int() : (bits >> 1) % 4, (bits & 8) != 0 ? 0 : 1};
}

void Play(Op op, FuzzInput& in) {
  // Relies on the enum placing all four group plays after the four sample plays; only those eight
  // ops reach this function.
  const bool group = op >= Op::GroupPlay;
  // Group targets range over -1 to 3, so one value in five lies below zero.
  const int32_t target = group ? static_cast<int32_t>(in.Byte() % 5) - 1 : PickSample();
  const PlayHead head = ReadPlayHead(in);
  // Storage for PickVector, which returns pointers into these locals; they must outlive the play
  // call.
  TAVRIK_Vector3 position, velocity;
  switch (op) {
    case Op::Play:
      PlayResult(TAVRIK_Sample_Play(target, head.loop, head.group, head.start));
      break;
    case Op::GroupPlay:
      PlayResult(TAVRIK_SampleGroup_Play(target, head.loop, head.group, head.start));
      break;
    case Op::PlayEx:
    case Op::GroupPlayEx: {
      // Read into locals in declaration order, so each byte stream means the same thing on every
      // compiler.
      const int32_t priority = in.Int(), volume = in.Int(), frequency = in.Int(), pan = in.Int();
      PlayResult(group ? TAVRIK_SampleGroup_PlayEx(target, head.loop, head.group, head.start, priority, volume,
                                                   frequency, pan)
                       : TAVRIK_Sample_PlayEx(target, head.loop, head.group, head.start, priority, volume,
                                              frequency, pan));
      break;
    }
    case Op::Play3D:
    case Op::GroupPlay3D: {
      const TAVRIK_Vector3* p = PickVector(position);
      const TAVRIK_Vector3* v = PickVector(velocity);
      PlayResult(group ? TAVRIK_SampleGroup_Play3D(target, head.loop, head.group, head.start, p, v)
                       : TAVRIK_Sample_Play3D(target, head.loop, head.group, head.start, p, v));
      break;
    }
    // Handles Play3DEx and GroupPlay3DEx.
    default: {
      const TAVRIK_Vector3* p = PickVector(position);
      const TAVRIK_Vector3* v = PickVector(velocity);
      const int32_t priority = in.Int(), volume = in.Int(), frequency = in.Int();
      const float minDist = in.Float(), maxDist = in.Float();
      PlayResult(group ? TAVRIK_SampleGroup_Play3DEx(target, head.loop, head.group, head.start, p, v, priority,
                                                     volume, frequency, minDist, maxDist)
                       : TAVRIK_Sample_Play3DEx(target, head.loop, head.group, head.start, p, v, priority, volume,
                                                frequency, minDist, maxDist));
      break;
    }
  }
}

void ChannelSetters(FuzzInput& in) {
  const uint8_t which = in.Byte();
  // The selector byte, then the handle, then the value are read in this order on every branch,
  // including Start, which ignores the value.
  const int32_t channel = PickChannel();
  const int32_t value = in.Int();
  switch (which % 8) {
    case 0: Checked(TAVRIK_Channel_SetVolume(channel, value)); break;
    case 1: Checked(TAVRIK_Channel_SetFrequency(channel, value)); break;
    case 2: Checked(TAVRIK_Channel_SetPlayPosition(channel, value)); break;
    case 3: Checked(TAVRIK_Channel_SetPlayPositionMs(channel, value)); break;
    case 4: Checked(TAVRIK_Channel_SetPriority(channel, value)); break;
    case 5: Checked(TAVRIK_Channel_SetLoop(channel, value)); break;
    case 6: Checked(TAVRIK_Channel_SetPan(channel, value)); break;
    default: Checked(TAVRIK_Channel_Start(channel)); break;
  }
}

void ChannelGetters(FuzzInput& in) {
  const uint8_t which = in.Byte();
  const int32_t channel = PickChannel();
  switch (which % 10) {
    case 0: Checked(TAVRIK_Channel_GetVolume(channel)); break;
    case 1: Checked(TAVRIK_Channel_GetFrequency(channel)); break;
    case 2: Checked(TAVRIK_Channel_GetPlayPosition(channel)); break;
    case 3: Checked(TAVRIK_Channel_GetPlayPositionMs(channel)); break;
    case 4: Checked(TAVRIK_Channel_GetLength(channel)); break;
    case 5: Checked(TAVRIK_Channel_GetLengthMs(channel)); break;
    case 6: Checked(TAVRIK_Channel_GetPriority(channel)); break;
    case 7: Checked(TAVRIK_Channel_GetLoop(channel)); break;
    case 8: Checked(TAVRIK_Channel_GetPan(channel)); break;
    default: {
      // Besides an error code, a status may only be 0 to 3.
      const int32_t status = Checked(TAVRIK_Channel_Status(channel));
      Require(status <= 3, "a channel status above 3");
      break;
    }
  }
}

void ChannelFragment(FuzzInput& in) {
  const uint8_t which = in.Byte();
  const int32_t channel = PickChannel();
  int32_t start = 0, end = 0;
  switch (which % 4) {
    // start is read before the call, so the two integers are consumed as start then end.
    case 0: start = in.Int(); Checked(TAVRIK_Channel_SetFragment(channel, start, in.Int())); break;
    case 1: start = in.Int(); Checked(TAVRIK_Channel_SetFragmentMs(channel, start, in.Int())); break;
    case 2: {
      // The first out pointer is fixed in a local, so the null choices take bytes in argument
      // order.
      int32_t* outStart = MaybeNull(&start);
      Checked(TAVRIK_Channel_GetFragment(channel, outStart, MaybeNull(&end)));
      break;
    }
    default: {
      int32_t* outStart = MaybeNull(&start);
      Checked(TAVRIK_Channel_GetFragmentMs(channel, outStart, MaybeNull(&end)));
      break;
    }
  }
}

void ChannelGroup(FuzzInput& in) {
  const uint8_t which = in.Byte();
  // A top nibble of 15 leads to a raw integer group; otherwise bits 2 and 3 give group 0 to 3.
  // Byte 0xF1 reads an integer and stops it, while byte 0x09 stops group 2.
  const int32_t group = which >> 4 == 15 ? in.Int() : (which >> 2) % 4;
  switch (which % 4) {
    case 0: Checked(TAVRIK_ChannelGroup_Pause(group, in.Int())); break;
    case 1: Checked(TAVRIK_ChannelGroup_Stop(group)); break;
    case 2: Checked(TAVRIK_ChannelGroup_SetVolume(group, in.Int())); break;
    default: Checked(TAVRIK_ChannelGroup_SetFrequency(group, in.Int())); break;
  }
}

void ListenerSetters(FuzzInput& in) {
  // PickVector fills these and returns pointers into them, so they must live until each call
  // returns.
  TAVRIK_Vector3 a, b, c, d;
  switch (in.Byte() % 7) {
    case 0: {
      const TAVRIK_Vector3* position = PickVector(a);
      const TAVRIK_Vector3* front = PickVector(b);
      const TAVRIK_Vector3* top = PickVector(c);
      // The first three vectors are fixed in locals, so only the last one is picked inside the
      // argument list.
      Checked(TAVRIK_Listener_SetParameters(position, front, top, PickVector(d)));
      break;
    }
    case 1: Checked(TAVRIK_Listener_SetVelocity(PickVector(a))); break;
    case 2: Checked(TAVRIK_Listener_SetPosition(PickVector(a))); break;
    case 3: Checked(TAVRIK_Listener_SetDistanceFactor(in.Float())); break;
    case 4: Checked(TAVRIK_Listener_SetRolloffFactor(in.Float())); break;
    case 5: Checked(TAVRIK_Listener_SetDopplerFactor(in.Float())); break;
    default: Checked(TAVRIK_Listener_Update()); break;
  }
}

void ListenerGetters(FuzzInput& in) {
  TAVRIK_Vector3 a, b, c, d;
  // One float serves all three factor getters; at most one of them runs per call.
  float factor = 0;
  switch (in.Byte() % 6) {
    case 0: {
      TAVRIK_Vector3* position = MaybeNull(&a);
      TAVRIK_Vector3* front = MaybeNull(&b);
      TAVRIK_Vector3* top = MaybeNull(&c);
      Checked(TAVRIK_Listener_GetParameters(position, front, top, MaybeNull(&d)));
      break;
    }
    case 1: Checked(TAVRIK_Listener_GetVelocity(MaybeNull(&a))); break;
    case 2: Checked(TAVRIK_Listener_GetPosition(MaybeNull(&a))); break;
    case 3: Checked(TAVRIK_Listener_GetDistanceFactor(MaybeNull(&factor))); break;
    case 4: Checked(TAVRIK_Listener_GetRolloffFactor(MaybeNull(&factor))); break;
    default: Checked(TAVRIK_Listener_GetDopplerFactor(MaybeNull(&factor))); break;
  }
}

void Channel3DSetters(FuzzInput& in) {
  const uint8_t which = in.Byte();
  const int32_t channel = PickChannel();
  TAVRIK_Vector3 vector;
  switch (which % 4) {
    case 0: Checked(TAVRIK_Channel_Set3DPosition(channel, PickVector(vector))); break;
    case 1: Checked(TAVRIK_Channel_SetVelocity(channel, PickVector(vector))); break;
    case 2: {
      const float minDist = in.Float();
      // minDist is read first, so the pair arrives as min then max.
      Checked(TAVRIK_Channel_SetMinMaxDistance(channel, minDist, in.Float()));
      break;
    }
    default: {
      const TAVRIK_Vector3* orientation = PickVector(vector);
      // inside and outside are locals so the three integers are read in order; only the last one
      // is read in the call.
      const int32_t inside = in.Int(), outside = in.Int();
      Checked(TAVRIK_Channel_SetConeParameters(channel, orientation, inside, outside, in.Int()));
      break;
    }
  }
}

void Channel3DGetters(FuzzInput& in) {
  const uint8_t which = in.Byte();
  const int32_t channel = PickChannel();
  TAVRIK_Vector3 vector;
  float minDist = 0, maxDist = 0;
  int32_t inside = 0, outside = 0, volume = 0;
  switch (which % 4) {
    case 0: Checked(TAVRIK_Channel_Get3DPosition(channel, MaybeNull(&vector))); break;
    case 1: Checked(TAVRIK_Channel_GetVelocity(channel, MaybeNull(&vector))); break;
    case 2: {
      float* outMin = MaybeNull(&minDist);
      Checked(TAVRIK_Channel_GetMinMaxDistance(channel, outMin, MaybeNull(&maxDist)));
      break;
    }
    default: {
      TAVRIK_Vector3* orientation = MaybeNull(&vector);
      int32_t* outInside = MaybeNull(&inside);
      int32_t* outOutside = MaybeNull(&outside);
      Checked(TAVRIK_Channel_GetConeParameters(channel, orientation, outInside, outOutside, MaybeNull(&volume)));
      break;
    }
  }
}

void Eax(FuzzInput& in) {
  const uint8_t which = in.Byte();
  // A top nibble of 15 gives a raw integer version; otherwise (which >> 4) % 5 gives 0 to 4. Bits
  // that chose the version also feed which % 5, so the two choices are not independent.
  const int32_t version = which >> 4 == 15 ? in.Int() : (which >> 4) % 5;
  TAVRIK_EaxListenerProperties listener;
  TAVRIK_EaxChannelProperties channel;
  switch (which % 5) {
    // The whole listener record is filled from input bytes before the set call, so every field,
    // including floats, takes arbitrary bit patterns.
    case 0: in.Fill(&listener, sizeof listener); Checked(TAVRIK_Listener_EAX_SetProperties(version, MaybeNull(&listener))); break;
    case 1: Checked(TAVRIK_Listener_EAX_GetProperties(version, MaybeNull(&listener))); break;
    case 2: Checked(TAVRIK_Listener_EAX_SetPreset(in.Int())); break;
    case 3: {
      // The handle is picked before the record is filled, fixing which bytes each one takes.
      const int32_t handle = PickChannel();
      in.Fill(&channel, sizeof channel);
      Checked(TAVRIK_Channel_EAX_SetProperties(handle, version, MaybeNull(&channel)));
      break;
    }
    default: {
      const int32_t handle = PickChannel();
      Checked(TAVRIK_Channel_EAX_GetProperties(handle, version, MaybeNull(&channel)));
      break;
    }
  }
}

void ZoomFx(FuzzInput& in) {
  const uint8_t which = in.Byte();
  const int32_t channel = PickChannel();
  TAVRIK_ZoomFxProperties properties;
  // An even byte sets fuzzed properties and an odd one reads them back.
  if (which % 2 == 0) {
    in.Fill(&properties, sizeof properties);
    Checked(TAVRIK_Channel_ZOOMFX_SetProperties(channel, MaybeNull(&properties)));
  } else {
    Checked(TAVRIK_Channel_ZOOMFX_GetProperties(channel, MaybeNull(&properties)));
  }
}

// Every handle a caller holds names a live voice or answers "not found".
void CheckHandles() {
  // Remembered channels may since have ended, been freed or belong to an earlier engine start.
  // Each must still give an error code or a status of at most 3.
  for (const int32_t channel : g_run->channels) {
    const int32_t status = Checked(TAVRIK_Channel_Status(channel));
    Require(status <= 3, "a channel status above 3");
  }
}

// Every branch takes its arguments from the same input cursor, so one operation's reads decide
// where the next operation's byte comes from.
void RunOperation(Op op, FuzzInput& in) {
  switch (op) {
    case Op::Init: Init(in); break;
    case Op::InitDefaults: Checked(TAVRIK_Init(nullptr)); break;
    case Op::Free:
      // Callbacks are installed again after each teardown, as a game reinstalls its own.
      TAVRIK_Free();
      InstallCallbacks();
      break;
    case Op::SwitchDriver:
      // The library is torn down before the driver is replaced, so no engine is left running on
      // the old one.
      TAVRIK_Free();
      InstallDriver(in);
      InstallCallbacks();
      break;
    case Op::UpdatePass:
      // Advances the clock by 0 to 255 ms before the pass, so time-based work in the update pass
      // sees the interval.
      g_clockMilliseconds += in.Byte();
      engine::RunUpdatePassForTests();
      break;
    case Op::Render:
      // The budget is checked before adding, so a run can end up to 4096 frames past
      // kRenderFrameLimit. Scripted-driver runs never render.
      if (g_run->render && g_run->renderedFrames < kRenderFrameLimit) {
        // Renders 1 to 4096 frames at a time.
        const uint32_t frames = 1 + in.U16() % 4096;
        g_run->renderedFrames += frames;
        (void)g_run->render->Render(frames);
      }
      break;
    case Op::Pause: Checked(TAVRIK_Pause(in.Int())); break;
    case Op::Stop: Checked(TAVRIK_Stop()); break;
    // The first byte decides. One value in eight reads a raw integer; otherwise a second byte
    // picks device 0 to 3.
    case Op::SetDevice: Checked(TAVRIK_SetDevice(in.Byte() % 8 == 7 ? in.Int() : in.Byte() % 4)); break;
    case Op::EngineGetters: EngineGetters(in); break;
    case Op::EngineSetters: EngineSetters(in); break;
    case Op::SetCallbacks: InstallCallbacks(); break;
    case Op::Load: Load(in); break;
    case Op::Unload: Checked(TAVRIK_Sample_Unload(PickSample())); break;
    case Op::UnloadAll: Checked(TAVRIK_Sample_UnloadAll()); break;
    case Op::SampleInfo: SampleInfo(in); break;
    case Op::SampleSetDefault: {
      const int32_t sample = PickSample();
      TAVRIK_SampleDefault defaults;
      SampleDefaultFrom(in, defaults);
      Checked(TAVRIK_Sample_SetDefault(sample, MaybeNull(&defaults)));
      break;
    }
    case Op::SampleGetDefault: {
      TAVRIK_SampleDefault defaults;
      const int32_t sample = PickSample();
      Checked(TAVRIK_Sample_GetDefault(sample, MaybeNull(&defaults)));
      break;
    }
    case Op::Play:
    case Op::PlayEx:
    case Op::Play3D:
    case Op::Play3DEx:
    case Op::GroupPlay:
    case Op::GroupPlayEx:
    case Op::GroupPlay3D:
    case Op::GroupPlay3DEx: Play(op, in); break;
    case Op::SamplePauseStop: {
      const uint8_t which = in.Byte();
      const int32_t sample = PickSample();
      Checked(which % 2 == 0 ? TAVRIK_Sample_Pause(sample, in.Int()) : TAVRIK_Sample_Stop(sample));
      break;
    }
    case Op::ChannelStartPauseStop: {
      const uint8_t which = in.Byte();
      const int32_t channel = PickChannel();
      switch (which % 3) {
        case 0: Checked(TAVRIK_Channel_Start(channel)); break;
        case 1: Checked(TAVRIK_Channel_Pause(channel, in.Int())); break;
        default: Checked(TAVRIK_Channel_Stop(channel)); break;
      }
      break;
    }
    case Op::ChannelSetters: ChannelSetters(in); break;
    case Op::ChannelGetters: ChannelGetters(in); break;
    case Op::ChannelFragment: ChannelFragment(in); break;
    case Op::ChannelWorker: {
      const uint8_t which = in.Byte();
      const int32_t channel = PickChannel();
      const int32_t param = in.Int();
      // One byte value in eight passes a null worker. param is read before the call, so the last
      // integer is read last.
      Checked(TAVRIK_Channel_SetWorker(channel, which % 8 == 0 ? nullptr : FuzzChannelWorker, param, in.Int()));
      break;
    }
    case Op::ChannelGroup: ChannelGroup(in); break;
    case Op::ListenerSetters: ListenerSetters(in); break;
    case Op::ListenerGetters: ListenerGetters(in); break;
    case Op::ListenerWorker: {
      const uint8_t which = in.Byte();
      const int32_t param = in.Int();
      // As for channel workers: a null worker in one case in eight, and param is read before the
      // final integer.
      Checked(TAVRIK_Listener_SetWorker(which % 8 == 0 ? nullptr : FuzzListenerWorker, param, in.Int()));
      break;
    }
    case Op::Channel3DSetters: Channel3DSetters(in); break;
    case Op::Channel3DGetters: Channel3DGetters(in); break;
    case Op::Eax: Eax(in); break;
    case Op::ZoomFx: ZoomFx(in); break;
    case Op::CheckHandles: CheckHandles(); break;
    // OpOfByte never yields kCount; the case only makes the switch complete.
    case Op::kCount: break;
  }
}

// Once per process: the update thread is run by hand, a close does not wait
// for a fade nobody hears, and the clock is the run's own.
void PrepareProcess() {
  // These settings outlast each run, so they are made once; the values set per run are reset in
  // RunApiSequenceHarness.
  static std::once_flag once;
  std::call_once(once, [] {
    engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Manual);
    // A settle limit of 0 lets each close finish at once instead of waiting out a fade.
    engine::SetCloseSettleLimitForTests(0);
    platform::SetClockSourceForTests(FuzzClock);
  });
}

}  // namespace

// Returns true when at least one play in the run gave a positive handle.
bool RunApiSequenceHarness(const uint8_t* data, size_t sizeInBytes) {
  PrepareProcess();
  Run run(FuzzInput(data, sizeInBytes));
  g_run = &run;
  // The clock and block count are reset, so nothing carries over from the previous input.
  g_clockMilliseconds = 1000;
  g_outstandingBlocks = 0;

  // Each run starts from a torn-down library, on the driver it chooses. The
  // log writes nowhere that lasts; a run chooses whether it formats its
  // lines at all, as one line costs a system call and most runs are about
  // the engine, not the log.
  const uint8_t runFlags = run.input.Byte();
  // The low bit of the first byte either sends log lines to /dev/null or turns them off; 1
  // overwrites any earlier value.
  setenv("TAVRIK_LOG", (runFlags & 1) != 0 ? "/dev/null" : "off", 1);
  // The driver is installed before the callbacks and before any operation, so the first Init finds
  // both in place.
  InstallDriver(run.input);
  InstallCallbacks();
  // Runs at most kOperationLimit operations, ending early once the input is used up.
  for (size_t done = 0; done < kOperationLimit && !run.input.Done(); ++done) {
    const Op op = OpOfByte(run.input.Byte());
    RunOperation(op, run.input);
  }
  // Called even if an operation already freed the library, so the checks below always follow a
  // teardown.
  TAVRIK_Free();

  // Every file opened through the sound set's callbacks must be closed by now.
  Require(OpenSoundSetFiles() == 0, "a sound file was left open after TAVRIK_Free");
  // Every block from CountingAlloc must have been returned through CountingFree.
  Require(g_outstandingBlocks == 0, "memory from the memory callbacks was not given back by TAVRIK_Free");
  // Removes the driver, which drops the run's reference to it, before the next input installs its
  // own.
  platform::InstallDriver(nullptr);
  // Cleared because run is a local that ends here, and nothing may reach it through g_run
  // afterwards.
  g_run = nullptr;
  return run.played;
}

}  // namespace tavrik::fuzz
