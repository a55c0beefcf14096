#pragma once
// Login with the lock screens, the roles and Open In; the operations are members
// of ZQAppEngine, defined in ZQAppEngine+Lifecycle.cpp.
#include "shell/ZQAppEngine.h"
