// System calls counted as strace counts them: the operation runs in a child process that
// this process traces (ptrace) from the moment the operation starts until it ends, and
// every system call the child enters is counted by its kind.
#include <elf.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "bench/bench.hpp"

namespace zorvik::bench {

namespace {

// The number of the system call the stopped child is entering, or -1.
long entered_call(pid_t pid) {
#if defined(__x86_64__)
    user_regs_struct regs{};
    iovec io{&regs, sizeof regs};
    if (::ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &io) != 0) return -1;
    return static_cast<long>(regs.orig_rax);
#elif defined(__aarch64__)
    user_pt_regs regs{};
    iovec io{&regs, sizeof regs};
    if (::ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &io) != 0) return -1;
    return static_cast<long>(regs.regs[8]);
#else
    (void)pid;
    return -1;
#endif
}

void count_call(long number, SystemCalls& calls) {
    ++calls.total;
    switch (number) {
        case SYS_read:
        case SYS_pread64:
        case SYS_readv:
        case SYS_preadv:
            ++calls.reads;
            break;
        case SYS_lseek:
            ++calls.seeks;
            break;
        case SYS_getdents64:
#ifdef SYS_getdents
        case SYS_getdents:
#endif
            ++calls.listings;
            break;
#ifdef SYS_open
        case SYS_open:
#endif
        case SYS_openat:
            ++calls.opens;
            break;
#ifdef SYS_stat
        case SYS_stat:
        case SYS_lstat:
#endif
        case SYS_fstat:
        case SYS_newfstatat:
        case SYS_statx:
            ++calls.stats;
            break;
        default:
            break;
    }
}

// Follows the child from its first stop to its second, counting the calls between.
void follow(pid_t pid, SystemCalls& calls) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        calls.error = "the child did not stop before the operation";
        return;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    bool entering = true;
    int pass_signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(pass_signal));
        pass_signal = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
            calls.error = "the child ended during the operation";
            return;
        }
        const int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            if (entering) count_call(entered_call(pid), calls);
            entering = !entering;
        } else if (signal == SIGSTOP) {
            calls.measured = true;
            return;
        } else {
            pass_signal = signal;
        }
    }
}

}  // namespace

SystemCalls count_system_calls(const std::function<bool()>& operation) {
    SystemCalls calls;
#if !defined(__x86_64__) && !defined(__aarch64__)
    calls.error = "system calls are counted on x86-64 and AArch64 only";
    return calls;
#endif
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        calls.error = "fork failed";
        return calls;
    }
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        ::raise(SIGSTOP);
        const bool done = operation();
        ::raise(SIGSTOP);
        _exit(done ? 0 : 1);
    }
    follow(pid, calls);
    int status = 0;
    if (calls.measured) {
        ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        ::waitpid(pid, &status, 0);
        calls.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) calls.error = "ptrace is not permitted";
    }
    return calls;
}

}  // namespace zorvik::bench
