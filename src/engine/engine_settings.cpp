// The engine's settings as the engine exports read and change them.
#include "engine/device_rebuild.h"
#include "engine/engine.h"
#include "engine/engine_device.h"
#include "platform/clock.h"

namespace tavrik::engine {

// The same monotonic clock that PrepareStart uses to set the worker's first call time.
uint32_t ClockMilliseconds() { return platform::MillisecondClock(); }

int32_t DeviceIndex(const Engine& engine) { return engine.deviceIndex; }

int32_t BufferSizeMilliseconds(const Engine& engine) { return engine.bufferSizeMilliseconds; }
void SetBufferSizeMilliseconds(Engine& engine, int32_t milliseconds) { engine.bufferSizeMilliseconds = milliseconds; }

int32_t Algorithm(const Engine& engine) { return engine.useAlgorithm; }
bool AlgorithmAvailable(const Engine& engine, int32_t algorithm) {
  // The array has four entries and the index is not checked, so the caller must pass an algorithm
  // from 0 to 3.
  return engine.algorithmAvailable[static_cast<size_t>(algorithm)];
}
void SetAlgorithm(Engine& engine, int32_t algorithm) { engine.useAlgorithm = algorithm; }

HardwareChoice Hardware(const Engine& engine) { return {engine.useHardware2D, engine.useHardware3D}; }

bool SetHardware(Engine& engine, HardwareChoice choice) {
  // The choice is stored before the rebuild so that the rebuild creates buffers with it; before
  // start, the rebuild only stores it and succeeds.
  engine.useHardware2D = choice.use2D;
  engine.useHardware3D = choice.use3D;
  return RebuildDevice(engine, DeviceIdentifierAt(engine.deviceIndex));
}

bool HasOutputDevice(const Engine& engine) { return engine.HasDevice(); }

}  // namespace tavrik::engine
