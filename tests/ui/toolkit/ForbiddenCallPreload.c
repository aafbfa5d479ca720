/* Preloaded into the picture reader by the reader tests (never shipped): the first time the
   reader reads its standard input, which it does only once it is confined, this makes the one
   system call that PICTURE_READER_FORBIDDEN_CALL names, as a picture that took the framework's
   reader over would. The confined reader must be ended by SIGSYS at that call. "none" makes
   no call, so the same wrapper shows that a reader with the preload reads as any other. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Taken before the reader confines itself: asking for it later is a call of its own. */
static pid_t host;

__attribute__ ((constructor)) static void rememberTheHost (void)
{
    host = getppid();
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
}

/* Visible, against the project's hidden default: the loader binds the reader's read here. */
__attribute__ ((visibility ("default"))) ssize_t read (int fd, void* buffer, size_t count)
{
    static int made = 0;
    if (fd == 0 && ! made)
    {
        made = 1;
        const char* call = getenv ("PICTURE_READER_FORBIDDEN_CALL");
        makeTheCall (call != NULL ? call : "none");
    }
    return syscall (SYS_read, fd, buffer, count);
}
