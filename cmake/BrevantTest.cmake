# brevant_add_test(<name> SOURCES <files...> LIBS <targets...>)
#
# Builds one Qt Test executable and registers it with CTest. Every test runs
# through run-test.sh, which gives it a fresh temporary HOME, XDG folders,
# TMPDIR and working directory, so no test touches the real per-user folder
# or litters the source tree.
set(BREVANT_TEST_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run-test.sh")
set(BREVANT_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")

function(brevant_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} bmc_testsupport Qt5::Test)
    add_test(NAME ${name} COMMAND sh ${BREVANT_TEST_RUNNER} $<TARGET_FILE:${name}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Leaks fail the test; lsan.supp names the process-lifetime allocations of Qt,
    # QtWebKit, fontconfig and OpenSSL, which are no leaks of ours.
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${BREVANT_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
