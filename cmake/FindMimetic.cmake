# Finds the mimetic MIME library, which ships neither a pkg-config file nor a
# CMake package. Defines the imported target Mimetic::Mimetic.
find_path(MIMETIC_INCLUDE_DIR NAMES mimetic/mimetic.h)
find_library(MIMETIC_LIBRARY NAMES mimetic)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mimetic
    REQUIRED_VARS MIMETIC_LIBRARY MIMETIC_INCLUDE_DIR
    REASON_FAILURE_MESSAGE "the mimetic headers and library are needed: install libmimetic-dev (scripts/install-deps.sh)")

if(Mimetic_FOUND AND NOT TARGET Mimetic::Mimetic)
    add_library(Mimetic::Mimetic UNKNOWN IMPORTED)
    set_target_properties(Mimetic::Mimetic PROPERTIES
        IMPORTED_LOCATION "${MIMETIC_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${MIMETIC_INCLUDE_DIR}")
endif()
mark_as_advanced(MIMETIC_INCLUDE_DIR MIMETIC_LIBRARY)
