#include <tavrik/tavrik.h>

int tavrik_header_check_cxx() { return static_cast<int>(sizeof(EaxListenerProperties)); }
