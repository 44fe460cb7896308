#pragma once
// The scheduling priority (nice value) of the whole process. Linux keeps a
// nice value per thread and new threads inherit the creator's, so setting
// it walks every thread of /proc/self/task.

// Sets Nice (-20..19) on every thread. False when a thread refused (raising
// the priority needs CAP_SYS_NICE or an RLIMIT_NICE that allows it).
bool SetProcessNice(int Nice);
// The nice value of the calling thread.
int ProcessNice();
