// The system's outputs: the default SDL output and each SDL playback device,
// then the silent output and the wave file writer, which exist everywhere so
// the library runs on machines without sound hardware.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "outputs/paced_output.h"
#include "outputs/sdl_audio_subsystem.h"
#include "outputs/sdl_output.h"
#include "outputs/wave_file_writer.h"
#include "platform/device_guid.h"
#include "platform/driver_registry.h"
#include "platform/mixer_device.h"

namespace tavrik::platform {
namespace {

constexpr uint32_t kMaxCooperativeLevel = 4;  // normal, priority, exclusive, write-primary

std::string WaveFilePath() {
  std::vector<char> directory(4096);
  if (getcwd(directory.data(), directory.size()) == nullptr) return "Tavrik.wav";
  return std::string(directory.data()) + "/Tavrik.wav";
}

// Makes the system's default SDL output. The factory keeps SDL's audio up
// for the life of the device that holds it.
DeviceCore::OutputFactory SystemDefaultFactory() {
  auto sdlHold = std::make_shared<SdlAudioHold>();
  return [sdlHold]() -> std::unique_ptr<AudioOutput> {
    sdlHold->TryAcquire();
    return std::make_unique<SdlOutput>(std::nullopt);
  };
}

class SystemDriver final : public DeviceDriver {
 public:
  // The silent output and the wave file writer are always there.
  bool HasOutputDevices() override { return true; }

  std::vector<DeviceDescription> Enumerate() override {
    std::vector<DeviceDescription> devices;
    bool sdlHasOutput = false;
    std::vector<std::string> names = SdlPlaybackDevices(&sdlHasOutput);
    if (sdlHasOutput) devices.push_back({std::nullopt, "Default output"});
    for (const std::string& name : names) devices.push_back({GuidFromDeviceName(name), name});
    devices.push_back({kSilentOutputGuid, "Silent output"});
    devices.push_back({kWaveFileWriterGuid, "Wave file writer"});
    return devices;
  }

  DeviceResult Open(const std::optional<Guid>& identifier, uint32_t, uint32_t cooperativeLevel,
                    std::unique_ptr<SoundDevice>* device) override {
    if (!device || cooperativeLevel == 0 || cooperativeLevel > kMaxCooperativeLevel) return kDsErrInvalidParam;
    std::unique_ptr<AudioOutput> output;
    // An SDL device that vanishes (unplugged, its sound server restarted)
    // gives way to the system's default output, inside the same device.
    DeviceCore::OutputFactory replacement;
    if (!identifier) {
      replacement = SystemDefaultFactory();
      output = replacement();
    } else if (*identifier == kSilentOutputGuid) {
      output = std::make_unique<PacedOutput>(std::make_unique<DiscardingSink>());
    } else if (*identifier == kWaveFileWriterGuid) {
      output = std::make_unique<PacedOutput>(std::make_unique<WaveFileWriter>(WaveFilePath(), SystemWaveRecording()), true);
    } else {
      bool sdlHasOutput = false;
      for (const std::string& name : SdlPlaybackDevices(&sdlHasOutput)) {
        if (GuidFromDeviceName(name) == *identifier) output = std::make_unique<SdlOutput>(name);
      }
      if (!output) return kDsErrInvalidParam;  // no such device (any more)
      replacement = SystemDefaultFactory();
    }
    *device = std::make_unique<MixerDevice>(std::move(output), std::move(replacement));
    return kDsOk;
  }
};

}  // namespace

std::shared_ptr<DeviceDriver> MakeSystemDriver() { return std::make_shared<SystemDriver>(); }

}  // namespace tavrik::platform
