#include "env_setup.h"

bool ensureRuntimeEnvironment() { return true; }
