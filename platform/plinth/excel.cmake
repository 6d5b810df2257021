# Workbook reading (.xlsx): the zip archive through libzip, its XML parts through expat.
# libzip through pkg-config: Debian's CMake package of it names tools it does not ship.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(EXPAT REQUIRED)
target_sources(Plinth PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/ExcelArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ExcelReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ExcelXml.cpp
)
target_link_libraries(Plinth PRIVATE PkgConfig::LIBZIP EXPAT::EXPAT)
