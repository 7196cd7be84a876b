/* The least a filter in front of a CGI can cost: start the program
 * $BENCH_CHILD on a pipe and copy its output through unchanged. */
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(void)
{
    char buf[65536];
    char* child = getenv("BENCH_CHILD");
    char* argv[] = {child, 0};
    int fds[2], status;
    pid_t pid;
    ssize_t n;
    posix_spawn_file_actions_t fa;
    if (!child || pipe(fds) != 0)
        return 1;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    if (posix_spawn(&pid, child, &fa, 0, argv, environ) != 0)
        return 1;
    close(fds[1]);
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        if (write(1, buf, (size_t)n) != n)
            return 1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
