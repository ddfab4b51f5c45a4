#pragma once

// Makes a write past the file size limit (ulimit -f) fail with "File too
// large" like any other write error, where by default the signal SIGXFSZ
// would end the program and lose the design in the boxes. Called once at
// start-up; the engine, started with every signal at its default, keeps its
// own behaviour.
void ignore_file_size_signal();
