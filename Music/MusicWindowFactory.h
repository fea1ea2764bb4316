#pragma once

class Music;

// The one music window of the process: made on first use (the main window
// builds it at start-up), and the "core.music" factory returns it.
Music* ensureMusicWindow();
void installMusicWindowFactory();
