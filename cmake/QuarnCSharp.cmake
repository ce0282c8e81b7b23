# Managed assemblies compiled at build time with mcs.
#
# quarn_csharp_assembly(<target> OUTPUT <path.dll> SOURCES <.cs...>
#                       [REFERENCES <.dll paths, system assembly names or quarn_csharp_assembly targets...>]
#                       [FLAGS <extra mcs options...>] [DEPENDS <files or targets...>])
# Builds <path.dll> and its debug symbols <path.dll.mdb> (managed stack traces then name file and
# line). The target's QUARN_CSHARP_OUTPUT property holds the path, so another assembly can
# reference the target by name.

find_program(QUARN_MCS mcs REQUIRED)

function(quarn_csharp_assembly target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;REFERENCES;FLAGS;DEPENDS" ${ARGN})
  get_filename_component(output ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(references)
  set(depends ${sources} ${ARG_DEPENDS})
  foreach(reference IN LISTS ARG_REFERENCES)
    if(TARGET ${reference})
      get_target_property(path ${reference} QUARN_CSHARP_OUTPUT)
      list(APPEND references "-r:${path}")
      list(APPEND depends ${reference} ${path})
    else()
      list(APPEND references "-r:${reference}")
      # A bare name ("System.Core.dll") is the system's and needs no rule.
      if(IS_ABSOLUTE ${reference})
        list(APPEND depends ${reference})
      endif()
    endif()
  endforeach()
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  # Fields that native code fills in are never assigned in C#: those warnings say nothing here.
  add_custom_command(OUTPUT ${output} ${output}.mdb
    COMMAND ${QUARN_MCS} -debug -target:library -nowarn:169,414,649 ${ARG_FLAGS} ${references}
            -out:${output} ${sources}
    DEPENDS ${depends}
    COMMENT "Compiling managed assembly ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output} ${output}.mdb)
  set_target_properties(${target} PROPERTIES QUARN_CSHARP_OUTPUT ${output})
endfunction()
