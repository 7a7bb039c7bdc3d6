# Copies the IP location database into the run directory when it is installed; without it the
# tool still builds (and tells the user at the first lookup).
if(EXISTS "${SOURCE}")
    file(COPY_FILE "${SOURCE}" "${TARGET}" ONLY_IF_DIFFERENT)
else()
    message(STATUS "IP location database not installed (${SOURCE}); run scripts/setup")
endif()
