# moc reads the headers a header includes, through every include folder it is given, and AUTOMOC
# gives it the compiler's own folders too (the C++ library, /usr/include). moc then read the
# standard library behind every Qt header: about half of the build's moc time. Without those
# folders it still reads the project's and Qt's headers (Qt's tell it which argument types to
# register for queued connections) and writes the same output. Every moc step runs it through a
# small script that leaves those folders out.
get_target_property(_brevant_moc Qt5::moc IMPORTED_LOCATION)
set(_brevant_moc_dropped "")
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND _brevant_moc_dropped "    \"-I${dir}\") ;;\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/moc-script/moc CONTENT [[#!/bin/sh
# Made by cmake/BrevantMoc.cmake: moc without the compiler's own include folders.
for arg do
    shift
    case $arg in
@_brevant_moc_dropped@    *) set -- "$@" "$arg" ;;
    esac
done
exec "@_brevant_moc@" "$@"
]] @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/moc-script/moc
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(Qt5::moc PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/moc-script/moc)
