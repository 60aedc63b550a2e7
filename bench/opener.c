// The start-up yardstick of bench/run: opens its argument and exits.

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int fd = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    return fd < 0 || close(fd) != 0;
}
