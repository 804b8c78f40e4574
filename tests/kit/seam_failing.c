/* A stand-in for seam_win32_tests.exe on a machine where one case fails:
   GoogleTest's lines for a passing case, a failing one and the summary that
   lists the failure again, then exit code 1, as the suite ends then. */
#include <stdio.h>

int main(void) {
  puts("[==========] Running 2 tests from 1 test suite.");
  puts("[ RUN      ] SeamTest.Passes");
  puts("[       OK ] SeamTest.Passes (0 ms)");
  puts("[ RUN      ] SeamTest.Fails");
  puts("seam_cases.cpp:1: Failure");
  puts("[  FAILED  ] SeamTest.Fails (3 ms)");
  puts("[==========] 2 tests from 1 test suite ran. (3 ms total)");
  puts("[  PASSED  ] 1 test.");
  puts("[  FAILED  ] 1 test, listed below:");
  puts("[  FAILED  ] SeamTest.Fails");
  puts("seam suite: every case ran (2 cases)");
  return 1;
}
