# Writes the about panel's build values into OUT: the version, the commit the build was made from and that
# commit's date (UTC), "unknown" and the time of writing outside a git checkout. The file is rewritten only when
# a value changed, so an unchanged tree compiles nothing again.
#   cmake -DROOT=<source folder> -DVERSION=<x.y.z> -DOUT=<file.cpp> -P BuildInfo.cmake
execute_process(COMMAND git -C ${ROOT} rev-parse --short=7 HEAD
  OUTPUT_VARIABLE commit RESULT_VARIABLE commit_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC git -C ${ROOT} log -1 --format=%cd
  --date=format-local:%Y%m%d-%Hh%Mm%S
  OUTPUT_VARIABLE date RESULT_VARIABLE date_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT commit_rc EQUAL 0 OR commit STREQUAL "")
  set(commit unknown)
endif()
if(NOT date_rc EQUAL 0 OR date STREQUAL "")
  string(TIMESTAMP date "%Y%m%d-%Hh%Mm%S" UTC)
endif()
file(WRITE ${OUT}.new "// Written by cmake/BuildInfo.cmake at build time.
#include \"jucevelmarolib/src/DeclarativeUI/BuildInfo.h\"

namespace Velmaro::JuceVelmaroLib::BuildInfo
{
const char* Version() { return \"${VERSION}\"; }
const char* Commit() { return \"${commit}\"; }
const char* Architecture() { return sizeof(void*) == 8 ? \"64\" : \"32\"; }
const char* Time() { return \"${date}\"; }
} // namespace Velmaro::JuceVelmaroLib::BuildInfo
")
configure_file(${OUT}.new ${OUT} COPYONLY)
file(REMOVE ${OUT}.new)
