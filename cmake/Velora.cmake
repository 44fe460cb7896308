# Helpers shared by every subsystem.

# velora_library(<target> DIR <folder> [EXCLUDE <subfolder>...] [DEPS <targets>...])
# One static library per subsystem, built from every .cpp under the folder.
function(velora_library target)
  cmake_parse_arguments(A "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${A_DIR}/*.cpp" "${A_DIR}/*.h")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${A_DIR}/${ex}/")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC "${A_DIR}")
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${A_DIR}")
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

# velora_layer_check(<library>...)
# Links every object of each library into a program of its own with only the
# libraries the library names: a call into a higher layer is an undefined
# symbol there, and the build fails.
function(velora_layer_check)
  set(main ${CMAKE_BINARY_DIR}/generated/LayerCheckMain.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  foreach(lib IN LISTS ARGN)
    add_executable(${lib}_layer_check ${main})
    target_link_libraries(${lib}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    target_link_options(${lib}_layer_check PRIVATE "LINKER:--no-undefined")
  endforeach()
endfunction()

# Files whose single-precision results must match bit for bit.
function(velora_exact_float)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
endfunction()

# Hot units (decoders, resampler, pixel loops): optimized at -O3 whatever the
# build type, so the build users run is the one benchmarks measure.
function(velora_hot_units)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS "-O3")
endfunction()

# velora_test_suite(<target> DIR <folder> [EXCLUDE <subfolder>...] [DEPS <targets>...])
# One GoogleTest executable per source folder; tests are listed when ctest runs.
function(velora_test_suite target)
  cmake_parse_arguments(A "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${A_DIR}/${ex}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE velora_testsupport ${A_DEPS})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# velora_x11_test_suite(<target> DIR <folder> [DEPS <targets>...])
# Tests that need an X server: their own executable whose main starts the
# shared test X server (tests/support/TestXServer.h) and runs Qt on xcb.
function(velora_x11_test_suite target)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${A_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs} $<TARGET_OBJECTS:velora_xtestmain>)
  target_link_libraries(${target} PRIVATE velora_testsupport ${A_DEPS})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()

# velora_fuzz_target(<name> SOURCE <file> DEPS <targets>...)
# With VELORA_FUZZ: a libFuzzer binary. Otherwise: a ctest that feeds the
# same entry point random and mutated inputs for a bounded time.
function(velora_fuzz_target name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS;CORPUS" ${ARGN})
  if(VELORA_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCE})
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${A_SOURCE})
    target_link_libraries(fuzz_${name} PRIVATE velora_fuzzdriver ${A_DEPS})
    add_test(NAME fuzz.${name} COMMAND fuzz_${name} --seconds=3 ${A_CORPUS}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    # The tests' own font set, as the test mains set it (tests/CMakeLists.txt).
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${VELORA_TEST_FONTS_CONF}")
  endif()
  # A target under an allocation limit stops at a request over it: one of
  # 100 MB under 1 MB, before any input, must end in the limit's abort.
  file(READ ${A_SOURCE} text)
  if(text MATCHES "#include \"AllocLimit.h\"")
    # Through a shell: the abort is the answer, not a crash of the test.
    add_test(NAME fuzz.${name}.bound COMMAND sh -c "\"$1\" -runs=0 2>&1; echo \"exit $?\"" sh $<TARGET_FILE:fuzz_${name}>
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(fuzz.${name}.bound PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELORA_ALLOC_BOUND_CHECK=100000000"
      PASS_REGULAR_EXPRESSION "allocation of 100000000 bytes exceeds the input's limit 1048576")
  endif()
endfunction()

# velora_program_folders(<target>)
# Puts the System/ folder beside the built program, with the assets of the
# repository's System/ folder, where it finds them when run from the build tree.
function(velora_program_folders target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/System"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/System" "$<TARGET_FILE_DIR:${target}>/System"
    VERBATIM)
endfunction()
