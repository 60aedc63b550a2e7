// Preloaded into the converter (LD_PRELOAD) to show what making its new file
// durable costs: every sync returns at once, as if the disk had taken it.

int fsync(int fd)
{
    (void)fd;
    return 0;
}
