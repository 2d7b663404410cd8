@echo off
setlocal
rem Logon hook of a Windows BBS: have the BBS run "logon.bat NODE" at every
rem logon, after it has written the node's DOOR.SYS. It starts talwick.exe
rem in the node's own working directory and passes its exit status on.
rem
rem Set these three for your BBS (8.3 names keep the DOS paths short);
rem NOCARRIER is the folder of the programs, bin\ of the unpacked zip:
set NODES=C:\BBS\NODES
set NOCARRIER=C:\NOCARRIE
set MAILER=C:\BBS\MAIL

if "%~1"=="" (
  echo usage: logon.bat NODE ^(the node number^) 1>&2
  exit /b 2
)
rem A cd that works leaves the exit status as it was: start from 0.
ver >nul
cd /d "%NODES%\%~1"
if errorlevel 1 exit /b 1
rem cmd.exe finds slmail in the node directory, then along PATH: without
rem it both mails are lost and talwick.exe still ends with 0.
set PATH=%MAILER%;%SystemRoot%\system32;%SystemRoot%
"%NOCARRIER%\talwick.exe"
exit /b %ERRORLEVEL%
