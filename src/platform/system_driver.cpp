// Placeholder until the software mixer's outputs land: a system with no
// output devices.
#include "platform/driver_registry.h"

namespace tavrik::platform {
namespace {
class NoOutputDriver final : public DeviceDriver {
 public:
  bool HasOutputDevices() override { return false; }
  std::vector<DeviceDescription> Enumerate() override { return {}; }
  DeviceResult Open(const std::optional<Guid>&, uint32_t, uint32_t, std::unique_ptr<SoundDevice>*) override {
    return kDsErrGeneric;
  }
};
}  // namespace

std::shared_ptr<DeviceDriver> MakeSystemDriver() { return std::make_shared<NoOutputDriver>(); }

}  // namespace tavrik::platform
