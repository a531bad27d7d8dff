// Tests of the listener, 3D, EAX and ZoomFX exports: a scripted device (or
// the render-on-demand driver) opened through TAVRIK_Init, voices made under
// the engine lock, and the lines each call wrote.
#pragma once

#include <tavrik/tavrik.h>

#include <string>
#include <vector>

#include "../engine/engine_fixture.h"

namespace tavrik::testing {

class SpaceTest : public EngineTest {
 protected:
  // Opens the engine on one scripted device made from spec.
  platform::ScriptedDeviceState& OpenOn(platform::ScriptedDeviceSpec spec, int32_t listenerMode = 0) {
    platform::ScriptedDriver& driver = UseDevices({std::move(spec)});
    InitParams params{};
    params.ListenerMode = listenerMode;
    EXPECT_EQ(TAVRIK_Init(&params), 1);
    return driver.Device(0);
  }

  static platform::ScriptedDeviceSpec Device(std::array<bool, 4> eax = {}, bool zoomFx = false) {
    platform::ScriptedDeviceSpec spec = PlainDevice("Card");
    spec.eax = eax;
    spec.zoomFx = zoomFx;
    return spec;
  }

  // A mono 16-bit 44100 Hz WAVE file of one constant sample value.
  uint32_t LoadConstantSound(uint32_t frames, int16_t value) {
    const std::string name = "constant" + std::to_string(constantCount_++) + ".wav";
    const uint32_t dataBytes = frames * 2;
    FILE* file = std::fopen(name.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    const std::vector<int16_t> samples(frames, value);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
    const uint32_t handle = sample::Load(name.c_str(), 0, nullptr);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  int32_t Voice3D(engine::Vector3 position = {0.0f, 0.0f, 1.0f}, uint32_t frames = 4410) {
    engine::VoiceRequest request = Request(LoadCountingSound(frames));
    request.position = position;
    request.maxDistance = 1000.0f;  // a new voice beyond its maximum distance is refused
    const engine::CreateResult created = Play3D(request);
    EXPECT_TRUE(created.Succeeded());
    return static_cast<int32_t>(created.handle);
  }
  int32_t Voice2D() {
    const engine::CreateResult created = Play2D(Request(LoadCountingSound(4410, 2)));
    EXPECT_TRUE(created.Succeeded());
    return static_cast<int32_t>(created.handle);
  }

  platform::ScriptedBuffer& BufferOf(int32_t handle) {
    return *std::dynamic_pointer_cast<platform::ScriptedBuffer>(Slot(static_cast<uint32_t>(handle)).buffer);
  }
  // The primary buffer, which holds the device's listener.
  platform::ScriptedBuffer& Primary() {
    return *std::dynamic_pointer_cast<platform::ScriptedBuffer>(E().output.primary);
  }
  platform::ScriptedBuffer& ListenerEffectBuffer() {
    return *std::dynamic_pointer_cast<platform::ScriptedBuffer>(E().listenerEffectBuffer);
  }

  // The bytes last written to a buffer's property set, for one set.
  static std::vector<uint8_t> Stored(const platform::ScriptedBuffer& buffer, const platform::Guid& set) {
    for (const auto& property : buffer.properties)
      if (property.set == set) return property.data;
    return {};
  }

  // The lines of the last call: its header without the stamp, then the rest.
  std::vector<std::string> LastCall() {
    const std::vector<std::string> lines = CallLines();
    size_t last = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (WithoutStamp(lines[i]) != lines[i]) last = i;
    std::vector<std::string> out;
    for (size_t i = last; i < lines.size(); ++i) out.push_back(i == last ? WithoutStamp(lines[i]) : lines[i]);
    return out;
  }

  int constantCount_ = 0;
};

}  // namespace tavrik::testing
