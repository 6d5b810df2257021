# Files, directories, processes, host facts, time, strings, identifiers, digests,
# dynamic libraries and the OEM record: part of Plinth.
find_package(OpenSSL REQUIRED)
target_sources(Plinth PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Directory_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/DynamicLib_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/File_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Guid_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Host_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/OEMInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Process_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/StringEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Thread_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Time_posix.cpp
)
target_link_libraries(Plinth PRIVATE OpenSSL::Crypto)

# The network classes and the I/O worker pool, kept apart so that a program can be
# built without them.
add_library(PlinthNetwork STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/Network/IOWorker.cpp
)
target_link_libraries(PlinthNetwork PUBLIC Plinth)
