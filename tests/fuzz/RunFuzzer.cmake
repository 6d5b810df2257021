# cmake -DHARNESS=... -DSEEDS=... -DWORK=... -DSECONDS=... [-DFLAGS=a,b] -P RunFuzzer.cmake
# Runs a harness for SECONDS on a fresh copy of its seeds; any crash, leak or time-out
# fails the test and leaves the input under WORK/artifacts.
string(REPLACE "," ";" FLAGS "${FLAGS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*)
if(NOT seeds)
  message(FATAL_ERROR "no seeds in ${SEEDS}")
endif()
file(COPY ${seeds} DESTINATION ${WORK}/corpus)
execute_process(
  COMMAND ${HARNESS} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${FLAGS}
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HARNESS} failed (${result}); inputs in ${WORK}/artifacts")
endif()
