/* A stand-in for vhost.exe on a machine that answers one of its options
   otherwise than this one does: a command line with ANSWER_OPTION (given when
   it is compiled, with ANSWER_CODE and ANSWER_TEXT) gets vhost's answer
   there, ANSWER_TEXT on the standard error and the exit code ANSWER_CODE;
   every other one goes, unchanged, to the real vhost, vhost_real.exe beside
   this program. Built twice:
     before Windows 7   --keep-error-mode, 22: no GetThreadErrorMode
     without cmov       --processor, 23: a processor of family 6 that lacks
                        cmov (an early VIA C3) */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static char child_line[32768];

int main(void) {
  const char* line = GetCommandLineA();
  const char* rest = line;
  if (*rest == '"') {
    rest = strchr(rest + 1, '"');
    rest = rest != NULL ? rest + 1 : line + strlen(line);
  } else {
    while (*rest != '\0' && *rest != ' ' && *rest != '\t') ++rest;
  }
  if (strstr(rest, ANSWER_OPTION) != NULL) {
    fputs(ANSWER_TEXT " (stand-in)\nvhost: result none\n", stderr);
    return ANSWER_CODE;
  }
  char exe[MAX_PATH + 32];
  const DWORD n = GetModuleFileNameA(NULL, exe, MAX_PATH);
  char* slash = strrchr(exe, '\\');
  if (n == 0 || slash == NULL) return 9;
  strcpy(slash + 1, "vhost_real.exe");
  snprintf(child_line, sizeof child_line, "\"%s\"%s", exe, rest);
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(exe, child_line, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return 9;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 9;
  GetExitCodeProcess(pi.hProcess, &code);
  return (int)code;
}
