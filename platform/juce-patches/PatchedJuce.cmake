# Builds the JUCE modules that the patches here change from a patched copy in the build tree; the system modules
# stay untouched. Include after find_package(JUCE) and before any target is added.
set(ZOLT_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/vst3-wrapper.patch" "${CMAKE_CURRENT_LIST_DIR}/linux-idle-frames.patch")
set(ZOLT_PATCHED_JUCE_MODULES juce_audio_processors juce_audio_plugin_client juce_gui_basics)
set(ZOLT_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZOLT_JUCE_PATCHES})

# The copy is made again only when a patch or the JUCE version changes, so that rebuilds stay incremental.
set(zolt_patch_stamp "${JUCE_VERSION} ${JUCE_MODULES_DIR}")
foreach(patch IN LISTS ZOLT_JUCE_PATCHES)
    file(SHA256 "${patch}" zolt_patch_hash)
    string(APPEND zolt_patch_stamp " ${zolt_patch_hash}")
endforeach()
set(zolt_patch_stamp_file "${ZOLT_PATCHED_JUCE_DIR}/.stamp")
set(zolt_previous_stamp "")
if(EXISTS "${zolt_patch_stamp_file}")
    file(READ "${zolt_patch_stamp_file}" zolt_previous_stamp)
endif()
if(NOT zolt_previous_stamp STREQUAL zolt_patch_stamp)
    find_program(ZOLT_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE "${ZOLT_PATCHED_JUCE_DIR}")
    foreach(module IN LISTS ZOLT_PATCHED_JUCE_MODULES)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${ZOLT_PATCHED_JUCE_DIR}")
    endforeach()
    foreach(patch IN LISTS ZOLT_JUCE_PATCHES)
        execute_process(COMMAND "${ZOLT_PATCH_PROGRAM}" -p1 --forward --silent -i "${patch}"
            WORKING_DIRECTORY "${ZOLT_PATCHED_JUCE_DIR}" RESULT_VARIABLE zolt_patch_result)
        if(NOT zolt_patch_result EQUAL 0)
            file(REMOVE_RECURSE "${ZOLT_PATCHED_JUCE_DIR}")
            message(FATAL_ERROR "${patch} does not apply to the JUCE modules in ${JUCE_MODULES_DIR}")
        endif()
    endforeach()
    file(WRITE "${zolt_patch_stamp_file}" "${zolt_patch_stamp}")
endif()

# The module targets compile their sources from the copy...
set(zolt_patched_targets juce_audio_processors juce_audio_plugin_client_utils juce_gui_basics)
foreach(target IN ITEMS juce_audio_plugin_client_VST3 juce_audio_plugin_client_Standalone
                        juce_audio_plugin_client_LV2 juce_audio_plugin_client_Unity)
    if(TARGET ${target})
        list(APPEND zolt_patched_targets ${target})
    endif()
endforeach()
foreach(target IN LISTS zolt_patched_targets)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    foreach(module IN LISTS ZOLT_PATCHED_JUCE_MODULES)
        list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${ZOLT_PATCHED_JUCE_DIR}/${module}/")
    endforeach()
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endforeach()

# ...and the patched modules' headers are found in the copy before the system modules for every target of the
# project: a header one of them changes must read the same in every translation unit. The patches' hash is part of
# every compile command, so that a build tree made before a patch changed compiles everything again instead of
# keeping objects that saw the other headers.
include_directories(BEFORE "${ZOLT_PATCHED_JUCE_DIR}")
string(SHA1 zolt_patch_stamp_hash "${zolt_patch_stamp}")
string(SUBSTRING "${zolt_patch_stamp_hash}" 0 12 zolt_patch_stamp_hash)
add_compile_definitions(ZOLT_JUCE_PATCHES=${zolt_patch_stamp_hash})
