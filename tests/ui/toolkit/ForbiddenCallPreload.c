/* Preloaded into the picture reader by the reader tests (never shipped): once the reader has
   taken its request (its first write, which says so), this makes the one system call that
   PICTURE_READER_FORBIDDEN_CALL names, as a picture that took the framework's reader over
   would. A second thread, started before the reader confines itself and asleep, stands for
   a sanitizer's thread of its own: the confined reader must be ended whole by SIGSYS at that
   call, not only the thread that made it. "none" makes no call and starts no thread, so the
   same wrapper shows that a reader with the preload reads as any other. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Taken before the reader confines itself: asking for it later is a call of its own. */
static pid_t host;

static void* sleepForEver (void* unused)
{
    (void) unused;
    for (;;)
        pause();
    return NULL;
}

__attribute__ ((constructor)) static void prepare (void)
{
    host = getppid();
    const char* call = getenv ("PICTURE_READER_FORBIDDEN_CALL");
    pthread_t second;
    if (call != NULL && strcmp (call, "none") != 0)
        pthread_create (&second, NULL, sleepForEver, NULL);
}

static void makeTheCall (const char* call)
{
    if (strcmp (call, "open") == 0)
        syscall (SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY);
    else if (strcmp (call, "socket") == 0)
        syscall (SYS_socket, AF_INET, SOCK_STREAM, 0);
    else if (strcmp (call, "fork") == 0)
        syscall (SYS_fork);
    else if (strcmp (call, "clone") == 0)
        syscall (SYS_clone, 0x11 /* SIGCHLD */, 0, 0, 0, 0);
    else if (strcmp (call, "exec") == 0)
    {
        char* const arguments[] = { (char*) "/bin/true", NULL };
        syscall (SYS_execve, "/bin/true", arguments, NULL);
    }
    else if (strcmp (call, "kill") == 0)
        syscall (SYS_kill, host, 0);
    else if (strcmp (call, "ptrace") == 0)
        syscall (SYS_ptrace, PTRACE_ATTACH, host, 0, 0);
    else if (strcmp (call, "executable memory") == 0)
        syscall (SYS_mmap, 0, 4096, 7 /* PROT_READ | PROT_WRITE | PROT_EXEC */, 0x22 /* MAP_PRIVATE | MAP_ANONYMOUS */, -1, 0);
    else if (strcmp (call, "futex requeue") == 0)
    {
        static int word = 0, other = 0;
        syscall (SYS_futex, &word, FUTEX_CMP_REQUEUE_PRIVATE, 1, 1, &other, 0);
    }
#if defined(__x86_64__)
    else if (strcmp (call, "x32") == 0)
        syscall (0x40000000 /* __X32_SYSCALL_BIT */ | SYS_getpid);
    else if (strcmp (call, "int 0x80") == 0)
    {
        long result = 20; /* getpid, as a 32-bit program calls it */
        __asm__ volatile ("int $0x80" : "+a"(result) : : "memory");
    }
#endif
}

/* Visible, against the project's hidden default: the loader binds the reader's write here. */
__attribute__ ((visibility ("default"))) ssize_t write (int fd, const void* buffer, size_t count)
{
    static int made = 0;
    const ssize_t written = syscall (SYS_write, fd, buffer, count);
    if (fd == 1 && ! made)
    {
        made = 1;
        const char* call = getenv ("PICTURE_READER_FORBIDDEN_CALL");
        makeTheCall (call != NULL ? call : "none");
    }
    return written;
}
