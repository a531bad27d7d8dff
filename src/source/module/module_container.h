// The tracker-module container: the whole file is the data window, loaded
// into libmodplug in one piece.
#pragma once

#include "source/whole_file_container.h"

namespace tavrik::source {

class ModuleContainer : public WholeFileContainer {
 public:
  explicit ModuleContainer(SourceReader& source) : WholeFileContainer(source, true) {}
};

}  // namespace tavrik::source
