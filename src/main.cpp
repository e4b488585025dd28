// The program's entry point: hands the argument vector to run control and ends with its status.
#include <string_view>
#include <vector>

#include "process_setup.hpp"
#include "run_control.hpp"

int main(int argc, char **argv) {
  PrepareProcess();
  const std::vector<std::string_view> args(argv, argv + argc);
  EndProcess(runMain(args));
}
