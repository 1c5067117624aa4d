# Each library exports only its public headers. Its own sources see every header of their
# folder through a private view (a link to the folder); the libraries that link it see a
# staged folder holding links to its public headers alone, so an internal header (SQLite
# support, X11 internals) cannot be included from another layer by accident. Tests that
# exercise internals link the test-only target <target>_internal.
#
#   orvane_export_headers(<target> <layer folder under src/> [PRIVATE_HEADERS <name.h>...])
#
# Headers in subfolders of the layer folder are always private.
function(orvane_export_headers target layer)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PRIVATE_HEADERS")
    set(src ${PROJECT_SOURCE_DIR}/src/${layer})
    set(public_root ${CMAKE_BINARY_DIR}/include/public/${target})
    set(private_root ${CMAKE_BINARY_DIR}/include/private/${target})
    file(REMOVE_RECURSE ${public_root} ${private_root})

    foreach(h IN LISTS arg_PRIVATE_HEADERS)
        if(NOT EXISTS ${src}/${h})
            message(FATAL_ERROR "${target}: private header ${layer}/${h} does not exist")
        endif()
    endforeach()

    file(GLOB headers RELATIVE ${src} CONFIGURE_DEPENDS ${src}/*.h)
    file(MAKE_DIRECTORY ${public_root}/${layer})
    foreach(h IN LISTS headers)
        if(NOT h IN_LIST arg_PRIVATE_HEADERS)
            file(CREATE_LINK ${src}/${h} ${public_root}/${layer}/${h} SYMBOLIC)
        endif()
    endforeach()

    get_filename_component(private_parent ${private_root}/${layer} DIRECTORY)
    file(MAKE_DIRECTORY ${private_parent})
    file(CREATE_LINK ${src} ${private_root}/${layer} SYMBOLIC)

    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${public_root})
    else()
        target_include_directories(${target} INTERFACE ${public_root} PRIVATE ${private_root})
    endif()

    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE ${private_root})
    target_link_libraries(${target}_internal INTERFACE ${target})
endfunction()
