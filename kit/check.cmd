@echo off
rem Checks vornalis.dll on this Windows machine: the seam suite against this
rem system's own calls, then runs of the plug-in in the reference host
rem (vhost.exe) on this machine's own drives. Prints one summary line at the
rem end and exits with 0 when every step passed, 1 otherwise.
rem
rem   check.cmd            run from the unpacked kit folder (or from anywhere)
rem
rem It writes only in a new folder under %TEMP%, which it removes when every
rem step passed (and keeps, for a look, when one failed). Nothing is installed.
setlocal EnableExtensions EnableDelayedExpansion

set "kit=%~dp0"
set "find=%SystemRoot%\system32\find.exe"
set "attrib=%SystemRoot%\system32\attrib.exe"
if not defined TEMP set "TEMP=%kit%"
set "work=%TEMP%\vornalis-check-%RANDOM%%RANDOM%"
set passed=0
set failed=0
set "failures="

rem Every drive letter: the plug-in itself keeps only the fixed drives.
set "drives=C:\,D:\,E:\,F:\,G:\,H:\,I:\,J:\,K:\,L:\,M:\,N:\,O:\,P:\,Q:\,R:\,S:\,T:\,U:\,V:\,W:\,X:\,Y:\,Z:\"

mkdir "%work%\seam"
mkdir "%work%\runs"
if not exist "%work%\runs\" (
  echo vornalis check: FAIL ^(cannot make %work%^)
  exit /b 1
)
echo vornalis check: working in %work%

rem ---------------------------------------------------------------- seam suite
echo.
echo == seam suite against this system
"%kit%seam_win32_tests.exe" "--seam-dir=%work%\seam" > "%work%\seam.log" 2>&1
if errorlevel 1 (
  call :failed "seam suite, see %work%\seam.log"
) else (
  call :passed "seam suite"
)

rem ---------------------------------------------------------------- runs
rem The runs work in one folder, as a host does in its current directory: the
rem first leaves savedrv.qdx behind, the next ones read it.
pushd "%work%\runs"
type nul > result.txt

set "options=--mode 2 --legend 1"
call :run first
call :expect first "VORNALIS : Done"
call :refuse first "can`t create disk data file"
call :expect_file first result.txt "Disk size statistics"
call :expect_file first result.txt "Disk information"
call :history first

set "options=--mode 1 --legend 0"
call :run again
call :expect again "VORNALIS : Done"
call :refuse again "can`t create disk data file"
call :history again

rem A history the user hid (and marked as a system file) must still update.
"%attrib%" +h +s savedrv.qdx
set "options=--mode 3 --legend 1 --misalign 3 --fill 255"
call :run hidden
call :expect hidden "VORNALIS : Done"
call :refuse hidden "can`t create disk data file"
call :history hidden
"%attrib%" -h -s savedrv.qdx

rem A host library without WritePluginCaption: the run stops at once.
set "options=--mode 2 --hostlib "%kit%vhostlib_no_caption.dll""
call :run lacking
call :expect lacking "host library lacks WritePluginCaption, run aborted"
call :refuse lacking "VORNALIS : Done"

popd

rem ---------------------------------------------------------------- summary
echo.
if %failed% equ 0 (
  rd /s /q "%work%" 2>nul
  echo vornalis check: PASS ^(%passed% checks: seam suite and 4 runs of the plug-in on this machine's drives^)
  exit /b 0
)
echo vornalis check: FAIL ^(%failed% of %passed%+%failed% checks failed:!failures! - files kept in %work%^)
exit /b 1

rem ---------------------------------------------------------------- steps

rem :run NAME - one call of the plug-in in the reference host, with the vhost
rem options in %options% (a later --hostlib overrides the first). vhost checks
rem the result (21), the records, the stack and the registers itself and exits
rem with 0 only when all held; its standard output is the plug-in's console.
:run
echo == run %1: vhost.exe %options%
rem The list ends in a backslash, which must be doubled before the closing
rem quote, or the program's argument rules take \" for a quote in the text.
"%kit%vhost.exe" --plugin "%kit%vornalis.dll" --hostlib "%kit%vhostlib.dll" --drives "%drives%\" --result result.txt %options% > "%1.console.txt" 2> "%1.host.txt"
if errorlevel 1 (
  call :failed "run %1: vhost.exe exited with !errorlevel!, see %work%\runs\%1.host.txt"
) else (
  call :passed "run %1: the host's checks"
)
goto :eof

rem :expect NAME "TEXT" - the run's console has a line with TEXT.
:expect
"%find%" "%~2" "%1.console.txt" > nul
if errorlevel 1 (call :failed "run %1: no console line with %~2") else (call :passed "run %1: %~2")
goto :eof

rem :refuse NAME "TEXT" - the run's console has no line with TEXT.
:refuse
"%find%" "%~2" "%1.console.txt" > nul
if errorlevel 1 (call :passed "run %1: no %~2") else (call :failed "run %1: the console says %~2")
goto :eof

rem :expect_file NAME FILE "TEXT"
:expect_file
"%find%" "%~3" "%2" > nul
if errorlevel 1 (call :failed "run %1: no %~3 in %2") else (call :passed "run %1: %~3 in %2")
goto :eof

rem :history NAME - savedrv.qdx holds whole 9-byte records, at least one.
:history
set size=0
for %%F in (savedrv.qdx) do set size=%%~zF
set /a rest=size %% 9
if "%size%"=="0" (
  call :failed "run %1: savedrv.qdx is missing or empty"
) else if not "%rest%"=="0" (
  call :failed "run %1: savedrv.qdx has %size% bytes, not whole 9-byte records"
) else (
  call :passed "run %1: savedrv.qdx of %size% bytes"
)
goto :eof

:passed
set /a passed+=1
echo   ok   %~1
goto :eof

:failed
set /a failed+=1
set "failures=!failures! [%~1]"
echo   FAIL %~1
goto :eof
