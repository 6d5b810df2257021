# zl_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# A GoogleTest executable whose cases CTest lists one by one. Label "unit" runs
# under the sanitizer build too; "e2e" needs the real parts and runs on debug only.
function(zl_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ZlTestMain Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}"
      # On a machine whose init is systemd the registry would drive it: tests keep to the stand-in.
      ENVIRONMENT_MODIFICATION "ZL_SERVICE_REGISTRY=set:stand-in"
      ${T_PROPERTIES})
endfunction()

# LSAN_OPTIONS entry for test programs that load modules with thread-local storage at
# run time (Mesa's GL driver, the name-service modules of user lookups). The sanitizer
# runtime guesses the bounds of such a block from the words before it; when glibc's
# block happens to start 16 bytes past a page boundary it reads garbage there and the
# leak check at exit crashes in its tracer ("Tracer caught signal 11"). Without the
# interception those blocks are still found: the leak check counts every allocation
# made by the dynamic linker as reachable and scans it.
set(ZL_LSAN_RUNTIME_TLS "intercept_tls_get_addr=0")
