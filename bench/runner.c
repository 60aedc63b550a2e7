// Runs one timed program for bench/run and prints its wall time (ns), peak
// resident memory (KiB), wait status, system time and user time (us):
//
//     runner [--nosync] OUTPUT PROGRAM [ARGUMENT...]
//
// with standard input from /dev/null and standard output and error into
// OUTPUT. A child forked straight from Python would report Python's size in
// wait4() (the child's copy of the parent counts until exec), so this small
// program, built statically, forks, times and reaps instead.
//
// --nosync shows what making a file durable costs: the program's fsync and
// fdatasync calls return 0 at once, as if the disk had taken the data, by a
// seccomp filter set before the exec (which reaches a statically linked
// program as well, where a preloaded library would not).

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#define RUNNER_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define RUNNER_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

// The filter: fsync and fdatasync of this architecture succeed without
// doing anything; every other call goes on as it would.
static int suppress_syncs(void)
{
#if defined(RUNNER_AUDIT_ARCH)
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RUNNER_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof code / sizeof code[0], code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                   prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
               ? 0
               : -1;
#else
    return -1;
#endif
}

int main(int argc, char** argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status;
    const int nosync = argc > 1 && strcmp(argv[1], "--nosync") == 0;
    argc -= nosync, argv += nosync;
    if (argc < 3) {
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || (nosync && suppress_syncs() != 0)) {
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
    printf("%lld %ld %d %lld %lld\n",
           (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec),
           usage.ru_maxrss, status,
           (long long)(usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec),
           (long long)(usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec));
    return 0;
}
