# Timers, named mutexes, logging, close events, console loop, crash dumps, runtime folder.
target_sources(Plinth PRIVATE
  src/Timer.cpp
  src/NamedMutex_posix.cpp
  src/RuntimeFolder.cpp
  src/RuntimeFolder_posix.cpp
  src/Printer.cpp
  src/LogWriter.cpp
  src/LogFile_posix.cpp
  src/LocalTime_posix.cpp
  src/PlinthSystem.cpp
  src/CloseEvents_posix.cpp
  src/ConsoleCommand_posix.cpp
  src/CoreDump_posix.cpp
)
