/* read-floor FILE SIZE: reads FILE to its end, SIZE bytes per read call,
   and does nothing else. What reading a ledger 512 bytes at a time costs
   before a single byte is looked at. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  static char buffer[1 << 16];
  size_t size = argc == 3 ? strtoul(argv[2], NULL, 10) : 0;
  int fd = argc == 3 ? open(argv[1], O_RDONLY) : -1;
  ssize_t got;
  if (fd < 0 || size == 0 || size > sizeof buffer)
    return 2;
  while ((got = read(fd, buffer, size)) > 0) {
  }
  return got < 0;
}
