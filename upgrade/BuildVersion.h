#pragma once

// The version of this build, set once in the build (the CMake project's
// version). Every program of the build calls applyBuildVersion() right after
// its application object exists; everything that shows or compares the
// version then reads QCoreApplication::applicationVersion().
const char* revudazedeBuildVersion();
void applyBuildVersion();
