// A test fixture that gives each test its own current directory (the log
// lands there), installs a device driver before the library's first call and
// tears the library down afterwards, so every test starts from a fresh
// one-time initialisation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripted_driver.h"

namespace tavrik::testing {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs a scripted driver with these devices; call before the first
  // export of the test (or after ResetLibrary).
  platform::ScriptedDriver& UseDevices(std::vector<platform::ScriptedDeviceSpec> devices,
                                       bool hasOutputDevices = true);
  // Ends the library's period of use, as TAVRIK_Free's teardown does.
  void ResetLibrary();

  // The log file's text (without the zero bytes reserved after its last
  // line while it is open), and its lines without their line breaks.
  std::string LogBytes() const;
  std::vector<std::string> LogLines() const;
  // The log's lines after its device report: the lines of the calls.
  std::vector<std::string> CallLines() const;

  std::string directory_;
  std::string previousDirectory_;
  std::shared_ptr<platform::ScriptedDriver> driver_;
};

// A device with a description and a plain capability record.
platform::ScriptedDeviceSpec PlainDevice(std::string description);

// Drops the "[hh:mm:ss.mmm]\t" stamp of a call line.
std::string WithoutStamp(const std::string& line);

}  // namespace tavrik::testing
