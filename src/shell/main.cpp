#include "shell/dos_command.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return nocarrier::shell::run_dos_command(arguments);
}
