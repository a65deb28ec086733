# Links MODULE's objects with those of the modules it declares into OUTPUT,
# a shared object linked with --no-undefined; MANIFEST (written by this
# folder's CMakeLists.txt) lists every module's objects and declared
# dependencies. A failed link prints each undefined symbol with the module
# that defines it, then the linker's own report.
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

set(objects ${${MODULE}_OBJECTS})
foreach(dependency IN LISTS ${MODULE}_DECLARED)
  if(DEFINED ${dependency}_OBJECTS)
    list(APPEND objects ${${dependency}_OBJECTS})
  endif()
endforeach()
list(FILTER LINK_FLAGS EXCLUDE REGEX "^$")
list(JOIN ${MODULE}_DECLARED ", " declared)
if(NOT declared)
  set(declared "nothing")
endif()

execute_process(
  COMMAND ${LINKER} ${LINK_FLAGS} -shared -Wl,--no-undefined -o ${OUTPUT} ${objects}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(STATUS "${MODULE} links with what it declares: ${declared}")
  return()
endif()

# The symbols the linker found undefined, as it names them (demangled).
string(REGEX MATCHALL "undefined reference to `[^']+'" references "${output}")
set(missing "")
foreach(reference IN LISTS references)
  string(REGEX REPLACE "undefined reference to `([^']+)'" "\\1" symbol "${reference}")
  list(APPEND missing "${symbol}")
endforeach()
list(REMOVE_DUPLICATES missing)

# Which module defines each of them.
foreach(module IN LISTS MODULES)
  if(NOT module STREQUAL MODULE AND ${module}_OBJECTS)
    execute_process(COMMAND ${NM} -C --defined-only ${${module}_OBJECTS}
      OUTPUT_VARIABLE ${module}_DEFINES ERROR_QUIET)
  endif()
endforeach()
set(report "")
foreach(symbol IN LISTS missing)
  set(owner "no module")
  foreach(module IN LISTS MODULES)
    string(FIND "${${module}_DEFINES}" " ${symbol}\n" at)
    if(DEFINED ${module}_DEFINES AND NOT at EQUAL -1)
      set(owner "${module}")
      break()
    endif()
  endforeach()
  string(APPEND report "\n  ${symbol} (defined in ${owner})")
endforeach()

list(LENGTH missing count)
message(NOTICE
  "${MODULE} declares ${declared}; linked with those alone it leaves undefined:${report}\n"
  "Declare the module that defines a symbol, or take the call out.\n\n"
  "The linker said:\n${output}")
message(FATAL_ERROR "${MODULE}: undefined symbols of undeclared modules (${count})")
