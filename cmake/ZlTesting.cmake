# zl_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
# A GoogleTest executable whose cases CTest lists one by one. Label "unit" runs
# under the sanitizer build too; "e2e" needs the real parts and runs on debug only.
function(zl_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}"
      # On a machine whose init is systemd the registry would drive it: tests keep to the stand-in.
      ENVIRONMENT_MODIFICATION "ZL_SERVICE_REGISTRY=set:stand-in"
      ${T_PROPERTIES})
endfunction()
