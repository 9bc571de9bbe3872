// What the tests' job-control shell (job_shell.cpp) is asked to do: one
// command byte and a signal byte on its command pipe, one int back on its
// reply pipe (a wait status for stopJob and awaitJob). Its first reply is
// its job's process id.
#ifndef CMPFLAGS_TESTS_JOB_SHELL_H
#define CMPFLAGS_TESTS_JOB_SHELL_H

enum class ShellCommand : char {
  stopJob = 's',              // send its job a stop and wait until stopped
  takeTerminal = 't',         // its own process group in front
  giveTerminal = 'g',         // the job in front, and no SIGCONT
  continueInBackground = 'b', // bg: SIGCONT, the terminal left as it is
  continueInForeground = 'f', // fg: the job in front, then SIGCONT
  awaitJob = 'w',             // wait for the job's next stop or end
  killJob = 'k',              // kill %1: SIGTERM, then SIGCONT, as bash does
};

#endif
