# Checks one area folder of libs/core: its headers and sources may include core headers only
# from the areas in REACH (its own and those below it), never from a higher area or the core's
# test support. Run with -P before the area's library compiles
# (-DAREA, -DREACH as a comma-separated list, -DFOLDER, and -DSTAMP, touched when it passes).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" reach "${REACH}")
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(wrong)
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^#include \"libs/core/")
  foreach(line ${includes})
    set(included_area "")
    if(line MATCHES "^#include \"libs/core/([a-z_]+)/")
      set(included_area ${CMAKE_MATCH_1})
    endif()
    if(NOT included_area IN_LIST reach)
      get_filename_component(name ${file} NAME)
      list(APPEND wrong "  ${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n" lines)
  message(FATAL_ERROR "libs/core/${AREA} may include only the core areas ${REACH}; these includes run the "
                      "wrong way:\n${lines}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
