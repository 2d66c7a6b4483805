# cmake -DBUILD_DIR=… -DHOST_SOURCE=… -DCXX_COMPILER=… -P run_install_test.cmake
foreach(var BUILD_DIR HOST_SOURCE CXX_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Runs a step; on failure removes the scratch directory (unless KEEP_SCRATCH
# is set, for a look) and fails the test.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    if(NOT KEEP_SCRATCH)
      file(REMOVE_RECURSE "${scratch}")
    endif()
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

# A scratch directory of our own under the system's temporary directory.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp_root "$ENV{TMPDIR}")
else()
  set(temp_root /tmp)
endif()
string(RANDOM LENGTH 10 suffix)
set(scratch "${temp_root}/velmora-install-${suffix}")
file(MAKE_DIRECTORY "${scratch}")
set(prefix "${scratch}/prefix")

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The engine looks for the encoder library beside itself.
file(GLOB_RECURSE installed_engine "${prefix}/*/libvelmora.so")
list(LENGTH installed_engine engine_count)
if(NOT engine_count EQUAL 1)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "expected one libvelmora.so under the prefix, found: ${installed_engine}")
endif()
get_filename_component(library_dir "${installed_engine}" DIRECTORY)
if(NOT EXISTS "${library_dir}/liblame_enc.so")
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "liblame_enc.so is not installed beside libvelmora.so in ${library_dir}")
endif()

# The host program is built from a copy, so that nothing in the source tree
# can be found by accident.
file(COPY "${HOST_SOURCE}/" DESTINATION "${scratch}/host_source")

set(build_type RelWithDebInfo)
if(BUILD_TYPE)
  set(build_type ${BUILD_TYPE})
endif()

foreach(variant package pkg-config)
  set(build "${scratch}/build-${variant}")
  set(options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${build_type})
  if(SANITIZE)
    # A sanitized library needs a host built with the same run-time.
    list(APPEND options "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
  endif()
  if(variant STREQUAL "pkg-config")
    list(APPEND options -DHOST_WITH_PKG_CONFIG=ON)
    # Only the scratch install's .pc files are seen.
    file(GLOB_RECURSE pc_files "${prefix}/*/velmora.pc")
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir "${pc_file}" DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  endif()
  run(${CMAKE_COMMAND} -S "${scratch}/host_source" -B "${build}" ${options})
  run(${CMAKE_COMMAND} --build "${build}")
  set(output "${scratch}/recordings-${variant}")
  file(MAKE_DIRECTORY "${output}")
  # No library path is set: the program finds libvelmora.so by its run path
  # and the engine finds the encoder library beside itself.
  set(ENV{LD_LIBRARY_PATH} "")
  run("${build}/host_program" "${output}")
endforeach()

file(REMOVE_RECURSE "${scratch}")
