/* The fastest response a CGI can give: the bytes of a finished response,
 * copied from the file $BENCH_RESPONSE to standard output. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    char buf[65536];
    const char* path = getenv("BENCH_RESPONSE");
    int fd = path ? open(path, O_RDONLY) : -1;
    ssize_t n;
    if (fd < 0)
        return 1;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (write(1, buf, (size_t)n) != n)
            return 1;
    return n < 0;
}
