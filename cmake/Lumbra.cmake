# Shared helpers: one library target per source folder, one test program per test file.

# The warnings of our own code. The SDK, JUCE and the system headers come in as system includes, so
# LUMBRA_WERROR (on in the builds of build.sh) fails the build on a warning of ours only. Beyond -Wall -Wextra
# only checks that find faults and stay quiet otherwise: a local hiding another, C casts, hidden or silently
# non-overriding virtuals, casting const away, float truncation, unchecked printf formats, copy-pasted
# conditions and branches, and constants nobody uses.
add_library(lumbra_warnings INTERFACE)
target_compile_options(lumbra_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wold-style-cast -Woverloaded-virtual
    -Wsuggest-override -Wcast-qual -Wfloat-conversion -Wformat=2 -Wunused-const-variable=1>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local -Wduplicated-cond -Wlogical-op>)
# GCC compares the branches after the undefined-behaviour checks are woven in, which can take minutes for one
# source (ZipFile.cpp: 300 s instead of 1 s); the builds without those checks keep the warning.
string(TOLOWER "${LUMBRA_SANITIZE}" _warn_sanitize)
if(NOT LUMBRA_SANITIZE OR _warn_sanitize STREQUAL "thread")
  target_compile_options(lumbra_warnings INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wduplicated-branches>)
endif()
if(LUMBRA_WERROR)
  target_compile_options(lumbra_warnings INTERFACE -Werror)
endif()

add_library(lumbra_options INTERFACE)
target_link_libraries(lumbra_options INTERFACE lumbra_warnings)
target_include_directories(lumbra_options INTERFACE ${LUMBRA_ROOT})
target_link_libraries(lumbra_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

if(LUMBRA_LIBFUZZER)
  # Deep fuzzing by hand: configure with CC=clang CXX=clang++ (needs libclang-rt-14-dev).
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# The environment every test gets from the sanitizers of this build.
set(LUMBRA_SANITIZER_TEST_ENV)
string(TOLOWER "${LUMBRA_SANITIZE}" _sanitize)
if(NOT _sanitize MATCHES "^(off|on|address|thread|0|1|false|true|no|yes)$")
  message(FATAL_ERROR "LUMBRA_SANITIZE=${LUMBRA_SANITIZE}: use OFF, ON, address or thread")
endif()
if(_sanitize STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # A report fails the program at exit (exit code 66), after every race of the run is printed.
  set(LUMBRA_SANITIZER_TEST_ENV
      "TSAN_OPTIONS=second_deadlock_stack=1:suppressions=${LUMBRA_ROOT}/tests/support/tsan.supp")
elseif(LUMBRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs start in half the time without position independence: the loader then has millions of relocations
  # less to apply to a checked program.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  set(LUMBRA_SANITIZER_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1" "UBSAN_OPTIONS=print_stacktrace=1")
endif()
# The sanitizer builds are for finding faults, not for stepping through: line tables name every frame of a
# report and cost less to compile and link than full debug information.
if(LUMBRA_SANITIZE)
  add_compile_options($<$<CONFIG:Debug>:-g1>)
endif()
# Each test in a process of its own, or each program in one (build.sh's address-checked build, where starting
# a program costs more than most tests; the main build still runs every test alone).
option(LUMBRA_TEST_PER_PROGRAM "Register each test program as one ctest test" OFF)

# Third-party code compiled in our trees (the UI framework): no warnings, line tables only (full debug info
# costs a third of its compile time), and no undefined-behaviour checks, which are for our own code; the
# address and thread checks stay, so its memory use is still watched.
set(LUMBRA_THIRD_PARTY_OPTIONS -w $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
if(LUMBRA_SANITIZE AND NOT _sanitize STREQUAL "thread" AND NOT LUMBRA_LIBFUZZER)
  list(APPEND LUMBRA_THIRD_PARTY_OPTIONS -fno-sanitize=undefined)
endif()

# lumbra_module_link_options(<target>): a module loaded at run time binds its own symbols inside itself
# and leaves nothing undefined. Under LUMBRA_LIBFUZZER clang links the sanitizer runtime into programs
# only: a module's references to it are resolved from the program that loads it.
function(lumbra_module_link_options target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  if(NOT LUMBRA_LIBFUZZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# lumbra_batch_sources(<out var> <name> <batch size> <sources>...): batch files, each including up to <batch size>
# of the sources, written into the current binary folder as <name>_batch<k>.cpp. Sources are included by a path
# relative to the batch file, so that the compiler cache serves another clone. The sources of a batch share one
# scope: their file-local names must differ.
function(lumbra_batch_sources out name size)
  set(batches)
  set(content)
  list(LENGTH ARGN count)
  set(index 0)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH from_batch ${CMAKE_CURRENT_BINARY_DIR} ${source})
    string(APPEND content "#include \"${from_batch}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR fill "${index} % ${size}")
    if(fill EQUAL 0 OR index EQUAL count)
      list(LENGTH batches b)
      set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch${b}.cpp)
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}")
      list(APPEND batches ${batch_file})
      set(content)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# lumbra_add_library(<target> [DIRS <dirs relative to this folder>] [DEPS <targets>] [BATCHED])
# Sources are globbed so that new files need no edit here. BATCHED (libraries whose sources parse the UI
# framework's headers): with LUMBRA_BATCH_SOURCES on (the builds of build.sh test), the sources compile in batches
# of six that parse those headers once; a source edited while developing then costs its whole batch, hence off
# by default.
# lumbra_record_layer_target(<target> <absolute source folders>...): the target and the folders whose files are its
# own, for the layer check (tools/layer_check.py), which reads them with the target's links from
# <build>/lumbra_layers.txt (written by lumbra_write_layer_manifest at the end of the configure).
function(lumbra_record_layer_target target)
  set_property(GLOBAL APPEND PROPERTY LUMBRA_LAYER_TARGETS ${target})
  set_property(GLOBAL PROPERTY LUMBRA_LAYER_DIRS_${target} ${ARGN})
endfunction()

function(lumbra_write_layer_manifest)
  get_property(targets GLOBAL PROPERTY LUMBRA_LAYER_TARGETS)
  set(text "")
  foreach(t IN LISTS targets)
    get_property(dirs GLOBAL PROPERTY LUMBRA_LAYER_DIRS_${t})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    string(APPEND text "target ${t}\ndirs ${dirs}\nlinks ${links}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/lumbra_layers.txt "${text}")
endfunction()

option(LUMBRA_BATCH_SOURCES "Compile the UI libraries' sources in batches" OFF)
function(lumbra_add_library target)
  cmake_parse_arguments(A "BATCHED" "" "DIRS;DEPS" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS .)
  endif()
  set(srcs)
  set(abs_dirs)
  foreach(d IN LISTS A_DIRS)
    get_filename_component(abs ${CMAKE_CURRENT_SOURCE_DIR}/${d} ABSOLUTE)
    list(APPEND abs_dirs ${abs})
  endforeach()
  lumbra_record_layer_target(${target} ${abs_dirs})
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c
      ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.hpp)
    list(APPEND srcs ${s})
  endforeach()
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(compiled AND A_BATCHED AND LUMBRA_BATCH_SOURCES)
    list(FILTER srcs EXCLUDE REGEX "\\.(cpp|c)$")
    list(SORT compiled)
    lumbra_batch_sources(batches ${target} 6 ${compiled})
    add_library(${target} STATIC ${batches} ${srcs})
    target_link_libraries(${target} PUBLIC lumbra_options ${A_DEPS})
  elseif(compiled)
    add_library(${target} STATIC ${srcs})
    target_link_libraries(${target} PUBLIC lumbra_options ${A_DEPS})
  else()
    # Header-only for now.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE lumbra_options ${A_DEPS})
  endif()
endfunction()

# Compile options of test programs: line tables only, and no optimisation. The code under test keeps the build's
# own options in its libraries; the tests' own code compiles in about half the time.
set(LUMBRA_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O0> $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)

# lumbra_add_tests([LIBS <targets>] [ENV <VAR=value>...] [WRAPPER <program>] [SHARED])
# Every <name>_test.cpp of the calling folder becomes its own program (own process, own singletons). With
# WRAPPER, ctest runs each program through it.
# SHARED (folders whose tests parse the UI framework's headers, which cost more than half of each file's
# compile): the folder's files form one program, t_<folder>, compiled in batches of LUMBRA_TEST_BATCH files
# that each parse the headers once. ctest still runs every test in a process of its own. t_<folder>_<name>
# stays a target name for add_dependencies and lumbra_test_env; files of one folder share a namespace scope
# then, so their file-local names must differ.
set(LUMBRA_TEST_BATCH 12)
function(lumbra_add_tests)
  cmake_parse_arguments(A "SHARED" "WRAPPER" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT tests)
  file(RELATIVE_PATH rel ${LUMBRA_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  set(alone)
  if(A_SHARED)
    # The files of the threaded set form a program of their own, t_<folder>_threads: the thread sanitizer
    # build builds just those.
    foreach(t IN LISTS tests)
      get_filename_component(n ${t} NAME_WE)
      if(t_${prefix}_${n} IN_LIST LUMBRA_THREADED_TESTS)
        list(APPEND alone ${t})
      endif()
    endforeach()
    if(alone)
      list(REMOVE_ITEM tests ${alone})
    endif()
  endif()
  set(programs)
  set(prefixes)
  set(threaded)
  if(A_SHARED)
    # The threaded files of the folder make a second shared program.
    foreach(group IN ITEMS tests alone)
      if(NOT ${group})
        continue()
      endif()
      if(group STREQUAL "alone")
        set(exe "t_${prefix}_threads")
        list(APPEND threaded ${exe})
      else()
        set(exe "t_${prefix}")
      endif()
      lumbra_batch_sources(batches ${exe} ${LUMBRA_TEST_BATCH} ${${group}})
      add_executable(${exe} ${batches})
      # A fixture in a file's anonymous namespace is the base of the test classes gtest declares outside it;
      # in an included file GCC warns about that, which is harmless here.
      target_compile_options(${exe} PRIVATE ${LUMBRA_TEST_OPTIONS} $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      foreach(t IN LISTS ${group})
        get_filename_component(n ${t} NAME_WE)
        add_custom_target(t_${prefix}_${n})
        set_property(TARGET t_${prefix}_${n} PROPERTY LUMBRA_TEST_PROGRAM ${exe})
        add_dependencies(${exe} t_${prefix}_${n})
      endforeach()
      list(APPEND programs ${exe})
      list(APPEND prefixes ${prefix})
    endforeach()
  else()
    foreach(t IN LISTS tests)
      get_filename_component(n ${t} NAME_WE)
      add_executable(t_${prefix}_${n} ${t})
      target_compile_options(t_${prefix}_${n} PRIVATE ${LUMBRA_TEST_OPTIONS})
      list(APPEND programs t_${prefix}_${n})
      list(APPEND prefixes ${n})
      if(t_${prefix}_${n} IN_LIST LUMBRA_THREADED_TESTS)
        list(APPEND threaded t_${prefix}_${n})
      endif()
    endforeach()
  endif()
  foreach(exe n IN ZIP_LISTS programs prefixes)
    target_link_libraries(${exe} PRIVATE ${A_LIBS} lumbra_options GTest::gtest_main GTest::gmock)
    if(A_WRAPPER)
      # Test discovery reads the property when the program is registered.
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${A_WRAPPER})
    endif()
    set(is_threaded OFF)
    if(exe IN_LIST threaded)
      set(is_threaded ON)
    endif()
    lumbra_register_gtest(${exe} "${n}" "${A_ENV}" ${is_threaded})
  endforeach()
endfunction()

# lumbra_add_window_tests([LIBS <targets>])
# lumbra_add_tests for programs that open real windows: each runs inside its own virtual X server, through
# the wrapper that prepares it for the UI framework's windows (listing the tests needs no server), and may
# type keys and move the pointer through the X server's test extension.
function(lumbra_add_window_tests)
  cmake_parse_arguments(A "SHARED" "" "LIBS" ${ARGN})
  find_package(X11 REQUIRED)
  set(shared)
  if(A_SHARED)
    set(shared SHARED)
  endif()
  lumbra_add_tests(${shared} LIBS ${A_LIBS} X11::X11 X11::Xtst WRAPPER ${LUMBRA_ROOT}/tests/support/xvfb_window.sh)
endfunction()

# lumbra_test_env(<test program> <VAR=value>...): more environment for every test of a program. Paths of the
# source and build trees reach the tests this way (read with lumbra_test::EnvPath of tests/support/TestEnv.h),
# never as compiled-in literals: an object then does not depend on where the tree lives, and the compiler
# cache serves a second clone.
function(lumbra_test_env exe)
  get_target_property(program ${exe} LUMBRA_TEST_PROGRAM)
  if(program)
    set(exe ${program})
  endif()
  set_property(TARGET ${exe} APPEND PROPERTY LUMBRA_TEST_ENV ${ARGN})
endfunction()

# lumbra_test_link(<test program> <libraries>...): more libraries for a test program, also one that shares a
# program with the other files of its folder.
function(lumbra_test_link exe)
  get_target_property(program ${exe} LUMBRA_TEST_PROGRAM)
  if(program)
    set(exe ${program})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARGN})
endfunction()

# Registers a gtest program with ctest; tests get a private HOME so nothing of the user's leaks in.
function(lumbra_register_gtest exe prefix env threaded)
  set(home ${CMAKE_BINARY_DIR}/testhome)
  file(MAKE_DIRECTORY ${home})
  set(test_env "TZ=UTC" "LC_ALL=C.UTF-8" "HOME=${home}" "XDG_DATA_HOME=${home}/.local/share"
      "XDG_DESKTOP_DIR=${home}/Desktop" "XDG_DOWNLOAD_DIR=${home}/Downloads"
      "LUMBRA_TEST_DATA_DIR=${LUMBRA_ROOT}/tests" "LUMBRA_BINARY_DIR=${CMAKE_BINARY_DIR}" ${env}
      ${LUMBRA_SANITIZER_TEST_ENV})
  lumbra_test_env(${exe} ${test_env})
  # Programs that run several threads carry the label "threads": the thread sanitizer build runs just those.
  set(labels)
  if(threaded)
    set(labels " LABELS threads")
    add_dependencies(threaded_tests ${exe})
  endif()
  if(LUMBRA_TEST_PER_PROGRAM AND NOT exe IN_LIST LUMBRA_TESTS_EACH_ALONE)
    # One ctest test runs the whole program: start-up under the address checks costs more than most tests.
    set(cmd $<TARGET_FILE:${exe}>)
    get_target_property(wrapper ${exe} CROSSCOMPILING_EMULATOR)
    if(wrapper)
      set(cmd ${wrapper} ${cmd})
    endif()
    add_test(NAME ${exe} COMMAND ${cmd})
    set(props TIMEOUT 900 ENVIRONMENT "$<GENEX_EVAL:$<TARGET_PROPERTY:${exe},LUMBRA_TEST_ENV>>")
    if(threaded)
      list(APPEND props LABELS threads)
    endif()
    set_tests_properties(${exe} PROPERTIES ${props})
    # Scripts that adjust a program's tests find them under the usual variable.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake)
    file(GENERATE OUTPUT ${script} CONTENT "set(${exe}_TESTS ${exe})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    return()
  endif()
  gtest_discover_tests(${exe} TEST_PREFIX "${prefix}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_LIST ${exe}_TESTS)
  # gtest_discover_tests hands its PROPERTIES on flattened, so a list value such as ENVIRONMENT kept only its
  # first entry: the discovered tests get their properties from a script of ours, included after them.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "if(${exe}_TESTS)
  set_tests_properties(\${${exe}_TESTS} PROPERTIES TIMEOUT 120${labels}
    ENVIRONMENT \"$<GENEX_EVAL:$<TARGET_PROPERTY:${exe},LUMBRA_TEST_ENV>>\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# lumbra_add_benchmark(<name> SOURCES <files> LIBS <targets>): a Google Benchmark program (never a test).
function(lumbra_add_benchmark name)
  if(NOT LUMBRA_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lumbra_options benchmark::benchmark)
endfunction()

# lumbra_add_fuzzer(<name> SOURCES <files> LIBS <targets> [CORPUS <dirs or files>] [SECONDS <n>])
# A fuzz target defines LLVMFuzzerTestOneInput. It is linked with our own driver (replays the corpus, then
# mutates inputs for a bounded time) and registered as a test; built with clang's libFuzzer when
# LUMBRA_LIBFUZZER is on.
function(lumbra_add_fuzzer name)
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  # Without the address checks a run finds crashes only, which the sanitizer build's run finds too: replay the
  # corpus and mutate briefly.
  if(NOT LUMBRA_SANITIZE)
    set(A_SECONDS 2)
  endif()
  if(LUMBRA_LIBFUZZER)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} lumbra_options)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  add_executable(${name} ${A_SOURCES} ${LUMBRA_ROOT}/tests/fuzz/FuzzDriver.cpp)
  target_compile_options(${name} PRIVATE ${LUMBRA_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} lumbra_options)
  if(LUMBRA_BUILD_TESTS)
    add_test(NAME fuzz.${name} COMMAND ${name} --seconds=${A_SECONDS} ${A_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "TZ=UTC;HOME=${CMAKE_BINARY_DIR}/testhome;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testhome/.local/share")
  endif()
endfunction()
