#include "frameless.h"

void startFramelessSetup(webviewHost*) {}
