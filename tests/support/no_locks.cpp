// A file system without locks, for the programs under test: preloaded
// (LD_PRELOAD), its flock fails as it does on a network share that passes
// no locks on, and every other call is the C library's.
#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
