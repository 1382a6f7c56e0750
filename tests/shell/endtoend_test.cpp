#include "tests/shell/ShellTestSupport.h"
