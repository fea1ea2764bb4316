#pragma once

#include <functional>

class Music;

// The one music window of the process: made on first use (opening it, or a
// project that brings a timeline), and the "core.music" factory returns it.
Music* ensureMusicWindow();
void installMusicWindowFactory();

// Called with the window right after ensureMusicWindow made it, whoever
// asked: the main window connects its music tile there. Empty: none.
void setMusicWindowCreatedHook(std::function<void(Music*)> hook);
