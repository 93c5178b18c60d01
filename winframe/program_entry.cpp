// The entry function of programs built on the framework (linked only into programs, never tests).
#include "application.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunApplication(instance); }
