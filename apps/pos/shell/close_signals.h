// SIGINT and SIGTERM are the window's close request, in both hosts. A handler, installed
// first thing at start-up, writes each one to a pipe that the running host reads: the serve
// host's loop waits on it, the window's main loop watches it. A handler rather than blocked
// signals and sigwait: libraries loaded with the program start threads before main (the
// JavaScript engine does), and a signal that reached one of those with the default action
// would end the process at once, skipping the close-time backup.
#pragma once

namespace qiv {

// Installs the handler; answers the pipe's reading end, or -1 when no pipe could be made
// (the signals then keep their default action).
int install_close_signals();

// Blocks until a close signal arrives on `fd`.
void wait_for_close_signal(int fd);

// Takes the signals that have arrived without blocking; answers how many.
int take_close_signals(int fd);

}  // namespace qiv
