/* A stand-in for a kit program that dies the way a program dies on a machine
   it cannot run on: it ends at once with the status EXIT_CODE (given when it
   is compiled), such as 0xC000001D (illegal instruction) or 0xC0000005
   (access violation). Such a status is a negative exit code to cmd.exe. */
#include <windows.h>

int main(void) {
  ExitProcess(EXIT_CODE);
}
