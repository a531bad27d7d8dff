// tavrik-render-hash [MPEG FILE...]
//
// Renders one fixed scene through the exports on the render-on-demand driver,
// stage by stage (a 2D voice, a panned 3D voice, an EAX room, HRTF algorithms
// 2 and 3, a ZoomFX box), and prints a hash of each stage's output and of the
// whole; then decodes each MPEG file given and prints a hash of its samples.
// Two builds that print the same lines render the same sound bit for bit.
// Runs in a temporary directory of its own (the library's log lands there).
// The update thread is not started: the tool runs one update pass before each
// stage itself, so what a pass changes (a 3D voice's volume is set again on
// every pass) lands at the same frame on every run.
#include <tavrik/tavrik.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "detection/format_detection.h"
#include "engine/update_thread.h"
#include "platform/driver_registry.h"
#include "platform/render_driver.h"
#include "source/io_callbacks.h"
#include "source/sound_object.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr uint32_t kSoundFrames = 22050;
constexpr uint32_t kStageFrames = 8192;

// 64-bit FNV-1a.
struct Hash {
  uint64_t value = 1469598103934665603ull;
  void Add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
};

// A mono 16-bit WAVE file of a sweep under a little noise: every band and
// every sample value changes from frame to frame.
bool WriteTestSound(const char* name) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + kSoundFrames * 2);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(1);
  u32(kRateHz);
  u32(kRateHz * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(kSoundFrames * 2);
  uint32_t noise = 12345;
  double phase = 0.0;
  for (uint32_t i = 0; i < kSoundFrames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double frequencyHz = 100.0 + 8000.0 * i / kSoundFrames;
    phase += 2.0 * 3.14159265358979 * frequencyHz / kRateHz;
    const double value = 12000.0 * std::sin(phase) + static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
    const int16_t sample = static_cast<int16_t>(std::lround(value));
    std::fwrite(&sample, 2, 1, file);
  }
  return std::fclose(file) == 0;
}

class Scene {
 public:
  explicit Scene(std::shared_ptr<tavrik::platform::RenderDriver> driver) : driver_(std::move(driver)) {}

  void Stage(const char* name) {
    tavrik::engine::RunUpdatePassForTests();
    const std::vector<uint8_t> bytes = driver_->Render(kStageFrames);
    Hash stage;
    stage.Add(bytes.data(), bytes.size());
    whole_.Add(bytes.data(), bytes.size());
    std::printf("%-14s %016llx (%zu bytes)\n", name, static_cast<unsigned long long>(stage.value), bytes.size());
  }
  void Check(const char* call, int32_t result) {
    if (result < 1) std::printf("%-14s returned %d\n", call, result);
  }
  uint64_t Whole() const { return whole_.value; }

 private:
  std::shared_ptr<tavrik::platform::RenderDriver> driver_;
  Hash whole_;
};

int RenderScene() {
  if (!WriteTestSound("sweep.wav")) return 1;
  auto driver = std::make_shared<tavrik::platform::RenderDriver>();
  tavrik::platform::InstallDriver(driver);
  tavrik::engine::SetUpdateThreadModeForTests(tavrik::engine::UpdateThreadMode::Manual);
  TAVRIK_InitParams params{};
  params.UseHW2D = 1;
  params.UseHW3D = 1;
  if (TAVRIK_Init(&params) != 1) {
    std::fprintf(stderr, "tavrik-render-hash: TAVRIK_Init failed\n");
    return 1;
  }
  Scene scene(driver);
  const int32_t sample = TAVRIK_Sample_LoadFile("sweep.wav", 1, nullptr);
  scene.Check("LoadFile", sample);

  const int32_t flat = TAVRIK_Sample_PlayEx(sample, 1, 0, 1, 0, 80, 0, 30);
  scene.Check("PlayEx", flat);
  scene.Stage("2d");
  TAVRIK_Channel_SetFrequency(flat, 30000);
  scene.Stage("2d-pitched");
  TAVRIK_Channel_Stop(flat);

  scene.Check("Set3DAlgorithm1", TAVRIK_Set3DAlgorithm(1));
  const TAVRIK_Vector3 right{3, 0, 1}, moving{1, 0, -2};
  const int32_t panned = TAVRIK_Sample_Play3DEx(sample, 1, 0, 1, &right, &moving, 0, 100, 0, 1.0f, 1000.0f);
  scene.Check("Play3D", panned);
  scene.Stage("3d-panned");
  const TAVRIK_Vector3 cone{1, 0, 0};  // facing away from the listener
  scene.Check("Cone", TAVRIK_Channel_SetConeParameters(panned, &cone, 90, 200, 30));
  scene.Stage("3d-cone");

  scene.Check("EAXPreset", TAVRIK_Listener_EAX_SetPreset(5));
  scene.Stage("eax-room");
  TAVRIK_EaxChannelProperties voiceEax{};
  if (TAVRIK_Channel_EAX_GetProperties(panned, 2, &voiceEax) == 1) {
    voiceEax.V2.Occlusion = -1500;
    scene.Check("ChannelEAX", TAVRIK_Channel_EAX_SetProperties(panned, 2, &voiceEax));
  }
  scene.Stage("eax-occluded");
  TAVRIK_Channel_Stop(panned);
  scene.Stage("eax-tail");

  const TAVRIK_Vector3 leftBehind{-2, 0.5f, -1};
  for (int32_t algorithm : {2, 3}) {
    scene.Check("Set3DAlgorithm", TAVRIK_Set3DAlgorithm(algorithm));
    const int32_t voice = TAVRIK_Sample_Play3DEx(sample, 1, 0, 1, &leftBehind, nullptr, 0, 100, 0, 1.0f, 1000.0f);
    scene.Check("Play3D-hrtf", voice);
    scene.Stage(algorithm == 2 ? "hrtf-full" : "hrtf-light");
    const TAVRIK_Vector3 ahead{0.5f, 0, 3};
    TAVRIK_Channel_Set3DPosition(voice, &ahead);
    scene.Stage(algorithm == 2 ? "hrtf-full-mv" : "hrtf-light-mv");
    TAVRIK_Channel_Stop(voice);
  }

  scene.Check("Set3DAlgorithm1", TAVRIK_Set3DAlgorithm(1));
  const TAVRIK_Vector3 near{1, 0, 2};
  const int32_t boxed = TAVRIK_Sample_Play3DEx(sample, 1, 0, 1, &near, nullptr, 0, 100, 0, 1.0f, 1000.0f);
  scene.Check("Play3D-zoomfx", boxed);
  const TAVRIK_ZoomFxProperties box{{-1, -0.5f, -2}, {1, 0.5f, 2}, {0, 0, 1}, {0, 1, 0}, 1};
  scene.Check("ZoomFX", TAVRIK_Channel_ZOOMFX_SetProperties(boxed, &box));
  scene.Stage("zoomfx-box");

  std::printf("%-14s %016llx\n", "scene", static_cast<unsigned long long>(scene.Whole()));
  TAVRIK_Free();
  return 0;
}

int HashMpeg(const char* path) {
  tavrik::source::SoundObject sound;
  if (!tavrik::source::OpenSound(sound, path, 0, tavrik::source::DefaultCallbacks())) {
    std::printf("%s: not readable\n", path);
    return 1;
  }
  const uint32_t lengthFrames = sound.GetLength();
  const tavrik::source::PcmFormat format = *sound.GetFormat();
  const uint32_t bytesPerFrame = 2u * (format.wBitsPerSample / 8u);
  std::vector<uint8_t> chunk(size_t{4096} * bytesPerFrame);
  Hash hash;
  for (uint32_t done = 0; done < lengthFrames;) {
    const uint32_t count = std::min<uint32_t>(4096, lengthFrames - done);
    const uint32_t bytes = sound.ReadStereo(chunk.data(), done, count);
    hash.Add(chunk.data(), bytes);
    if (bytes == 0) break;
    done += count;
  }
  std::printf("%016llx %u frames %s\n", static_cast<unsigned long long>(hash.value), lengthFrames, path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> mpegPaths;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    if (path.empty()) continue;
    if (path[0] == '/') {
      mpegPaths.push_back(path);
    } else {
      char* here = getcwd(nullptr, 0);
      mpegPaths.push_back(std::string(here ? here : ".") + "/" + path);
      std::free(here);
    }
  }
  char directory[] = "/tmp/tavrik-render-hash.XXXXXX";
  if (!mkdtemp(directory) || chdir(directory) != 0) {
    std::perror("tavrik-render-hash: temporary directory");
    return 1;
  }
  int status = RenderScene();
  for (const std::string& path : mpegPaths) status |= HashMpeg(path.c_str());
  std::remove("sweep.wav");
  std::remove("Tavrik.log");
  return status;
}
