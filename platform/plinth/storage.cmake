# Sources of this area: target_sources(Plinth PRIVATE ...).
find_package(SQLite3 REQUIRED)
target_sources(Plinth PRIVATE
  src/AppVersion.cpp
  src/MemPool.cpp
  src/SQLite.cpp
  src/Version.cpp
)
target_link_libraries(Plinth PRIVATE SQLite::SQLite3)
