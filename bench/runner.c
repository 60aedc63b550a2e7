// Runs one timed program for bench/run and prints its wall time (ns), peak
// resident memory (KiB), wait status and system time (us):
//
//     runner OUTPUT PROGRAM [ARGUMENT...]
//
// with standard input from /dev/null and standard output and error into
// OUTPUT. A child forked straight from Python would report Python's size in
// wait4() (the child's copy of the parent counts until exec), so this small
// program, built statically, forks, times and reaps instead.

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status;
    if (argc < 3) {
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            _exit(126);
        }
        dup2(in, 0), dup2(out, 1), dup2(out, 2);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return 3;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%lld %ld %d %lld\n",
           (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec),
           usage.ru_maxrss, status,
           (long long)(usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec));
    return 0;
}
