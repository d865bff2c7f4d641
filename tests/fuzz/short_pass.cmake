# Runs one fuzz target over its corpus for a fixed number of runs from a fixed seed; fails on any crash,
# sanitizer report or failed check. New corpus entries go to SCRATCH, never into the repository.
#   cmake -DTARGET=... -DCORPUS=... -DSCRATCH=... -DRUNS=... -DMAX_LEN=... -P short_pass.cmake
# The target keeps its simulated machine in a temporary folder: memory is faster than the disk.
if("$ENV{TMPDIR}" STREQUAL "" AND IS_DIRECTORY /dev/shm)
    set(ENV{TMPDIR} /dev/shm)
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/new ${SCRATCH}/crashes)
execute_process(
    COMMAND ${TARGET} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -timeout=25 -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${SCRATCH}/crashes/ ${SCRATCH}/new ${CORPUS}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} failed (${result}); the input is in ${SCRATCH}/crashes/")
endif()
