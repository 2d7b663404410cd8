@echo off
setlocal
rem Logoff hook of a Windows BBS: have the BBS run "logoff.bat NODE" when a
rem caller logs off normally (not on a lost carrier). It starts talwend.exe
rem in the node's own working directory and passes its exit status on.
rem
rem Set these two for your BBS (8.3 names keep the DOS paths short);
rem NOCARRIER is the folder of the programs, bin\ of the unpacked zip:
set NODES=C:\BBS\NODES
set NOCARRIER=C:\NOCARRIE

if "%~1"=="" (
  echo usage: logoff.bat NODE ^(the node number^) 1>&2
  exit /b 2
)
rem A cd that works leaves the exit status as it was: start from 0.
ver >nul
cd /d "%NODES%\%~1"
if errorlevel 1 exit /b 1
"%NOCARRIER%\talwend.exe"
exit /b %ERRORLEVEL%
