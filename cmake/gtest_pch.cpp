// Carries GoogleTest's precompiled header, which every test program reuses.
#include <gtest/gtest.h>
