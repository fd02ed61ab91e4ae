# brevant_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [SHARDS <n>])
#
# SHARDS: the test's functions run in n CTest tests "<name>-<k>of<n>" (tests/support/testshard.h),
# each with the whole TIMEOUT and a share of the cost.
#
# Builds one Qt Test executable and registers it with CTest. Every test runs
# through run-test.sh, which gives it a fresh temporary HOME, XDG folders,
# TMPDIR and working directory, so no test touches the real per-user folder
# or litters the source tree.
set(BREVANT_TEST_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run-test.sh")
set(BREVANT_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")

# With clang and BREVANT_PCH every test compiles against one precompiled <QtTest>, the header each
# test includes: parsing it was most of a test file's compile time. (gcc takes longer with it.)
if(BREVANT_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_library(brevant_test_pch OBJECT "${CMAKE_CURRENT_LIST_DIR}/testpch.cpp")
    target_link_libraries(brevant_test_pch PRIVATE Qt5::Test Qt5::Widgets Qt5::Network)
    target_precompile_headers(brevant_test_pch PRIVATE <QtTest>)
endif()

# Seconds the longest tests take in the sanitizer build on two busy cores (ctest -j2, load 10-18).
# CTest starts the costly tests first; a fresh build folder has no timings of its own yet, and a
# long test started last ran on alone while the other core idled.
set(BREVANT_TEST_COSTS
    tst_mainwindow_quit=280 tst_passwordchangestarts=126 tst_e2e_crash_fetch=55 tst_mainwindow_bigfolder=52
    tst_messagestatementplans=35 tst_dbmanager_updates=34 tst_startkeyderivation=25 tst_searchindexmerge=24
    tst_addnewaccountdialog=21 tst_dbmanager_migration=21 tst_migration=19 tst_applicationsettingsdialog=19
    tst_logcheckpoint=19 tst_mimeparser=18 tst_emailflags=18 tst_windowlayout=17 tst_mainwindow_selection=17
    tst_brevantaccountdialog=17 tst_smtpaiosmtpd=17 tst_emailsearch=16 tst_emailpages=15 tst_e2e_external=15
    tst_pop3protocolmanager=15 tst_htmltext=14 tst_balancedmarkup=13 tst_sendmailform_send=12 tst_mainwindow_messages=12)

# moc names its dependency file's rule by the absolute path of its output; Ninja knows the output
# by its path in the build folder and would rebuild every test's moc step (and so the test) on each
# build. With this policy CMake rewrites the dependency file's paths into Ninja's. The functions
# below keep the policy they were defined under.
if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
endif()

# moc for a test whose classes all live in its .cpp files (each including its "<name>.moc"): moc
# is run on those files with the project's include folders only. AUTOMOC would hand it every
# system folder too, and moc would then read all of Qt's headers for each test: about 2 s per test
# of a 2-core build, and another second compiling the empty file AUTOMOC adds. The output is the
# same (moc needs the project's headers only, for the metatypes they declare). A test with a
# header of its own that needs moc keeps AUTOMOC. Run at the end of the folder's CMakeLists.txt,
# when every source of the test is known.
function(_brevant_test_moc name)
    get_target_property(sources ${name} SOURCES)
    set(mocced "")
    foreach(source IN LISTS sources)
        get_filename_component(path ${source} ABSOLUTE)
        if(NOT path MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        file(READ ${path} text)
        if(NOT text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
            continue()
        endif()
        get_filename_component(base ${path} NAME_WE)
        if(NOT path MATCHES "\\.cpp$" OR NOT text MATCHES "#include \"${base}\\.moc\"")
            return()
        endif()
        list(APPEND mocced ${path})
    endforeach()
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}_moc)
    # moc does not create the folder of its output; Ninja does, Make does not.
    file(MAKE_DIRECTORY ${folder})
    # Without the output folders: moc would find its own earlier output through the test's
    # "<name>.moc" include and name it a dependency of itself, a cycle Ninja refuses.
    set(includes "$<FILTER:$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>,INCLUDE,^(${CMAKE_SOURCE_DIR}|${CMAKE_BINARY_DIR})/>")
    set(includes "$<FILTER:${includes},EXCLUDE,_moc$>")
    foreach(path IN LISTS mocced)
        get_filename_component(base ${path} NAME_WE)
        add_custom_command(OUTPUT ${folder}/${base}.moc
            COMMAND Qt5::moc "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>" --output-dep-file
                --dep-file-path ${folder}/${base}.moc.d --dep-file-rule-name ${folder}/${base}.moc
                -o ${folder}/${base}.moc ${path}
            DEPENDS ${path} Qt5::moc
            DEPFILE ${folder}/${base}.moc.d
            COMMENT "moc ${base}.cpp"
            COMMAND_EXPAND_LISTS VERBATIM)
        target_sources(${name} PRIVATE ${folder}/${base}.moc)
    endforeach()
    target_include_directories(${name} PRIVATE ${folder})
endfunction()

function(brevant_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} bmc_testsupport Qt5::Test)
    # A test needs no address-space randomisation; a fixed-address executable links about a
    # quarter faster and a fifth smaller (the sanitizer build's tests are 85 MB each). The
    # sanitizer's leak check at exit would then follow the shared libraries' finalizers:
    # tests/support/leakcheck.cpp runs it before them.
    target_link_options(${name} PRIVATE -no-pie)
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
        # A deferred call expands its arguments when it runs: pass the name as written now.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL _brevant_test_moc [[${name}]])")
    endif()
    if(TARGET brevant_test_pch)
        target_precompile_headers(${name} REUSE_FROM brevant_test_pch)
        # Mostly empty; loading the header would cost more than it saves.
        set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp"
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set(tests ${name})
    if(ARG_SHARDS)
        set(tests "")
        foreach(k RANGE 1 ${ARG_SHARDS})
            list(APPEND tests ${name}-${k}of${ARG_SHARDS})
        endforeach()
    else()
        set(ARG_SHARDS 1)
    endif()
    foreach(test IN LISTS tests)
        add_test(NAME ${test} COMMAND sh ${BREVANT_TEST_RUNNER} $<TARGET_FILE:${name}>)
    endforeach()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # Leaks fail the test; lsan.supp names the process-lifetime allocations of Qt,
    # QtWebKit, fontconfig and OpenSSL, which are no leaks of ours. A 16 MB quarantine of
    # freed memory instead of 256 MB: cycling the default one through fresh pages took about
    # half the time of every test that opens the encrypted database, and 32 MB still an eighth
    # of the whole suite's. A write through a
    # reference to a function's local after the function returned (a lambda whose connection
    # outlived the test function that owned it) is an error: without the check the write lands
    # in a later frame, which only an optimised build turned into a crash.
    foreach(entry IN LISTS BREVANT_TEST_COSTS)
        if(entry MATCHES "^${name}=([0-9]+)$")
            math(EXPR cost "${CMAKE_MATCH_1} / ${ARG_SHARDS}")
            set_tests_properties(${tests} PROPERTIES COST ${cost})
        endif()
    endforeach()
    # QtTest's own watchdog cuts a test function after five minutes: a long test's function (rows
    # that each start the client) may take longer under load, so it gets the test's whole time.
    math(EXPR function_ms "${ARG_TIMEOUT} * 1000")
    set(k 0)
    foreach(test IN LISTS tests)
        math(EXPR k "${k} + 1")
        set(shard "")
        if(ARG_SHARDS GREATER 1)
            set(shard ";BREVANT_TEST_SHARD=${k}/${ARG_SHARDS}")
        endif()
        set_tests_properties(${test} PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${function_ms};QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:detect_stack_use_after_return=1;LSAN_OPTIONS=suppressions=${BREVANT_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1${shard}")
    endforeach()
endfunction()
