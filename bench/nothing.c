// Only exits: the memory floor of a program that bench/run times. Built with
// -static -nostdlib.

void _start(void)
{
    __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
}
