#include <tavrik/tavrik.h>

int tavrik_header_check_c(void) { return (int)sizeof(InitParams); }
