#include <tavrik/tavrik.h>

#include <type_traits>

static_assert(std::is_same_v<InitParams, TAVRIK_InitParams>);
static_assert(std::is_same_v<EaxListenerProperties, TAVRIK_EaxListenerProperties>);
static_assert(std::is_same_v<ZoomFxProperties, TAVRIK_ZoomFxProperties>);

int tavrik_header_check_cxx() { return static_cast<int>(sizeof(EaxListenerProperties)); }
