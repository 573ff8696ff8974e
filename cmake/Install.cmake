# `cmake --install <build> --prefix P` puts the plug-in where Linux hosts look system-wide (P/lib/vst3) and the
# standalone program into P/bin. These are the only install rules: tests, benchmarks and host test programs stay
# in the build tree.
get_target_property(ZOLT_PRODUCT_NAME ZOLT JUCE_PRODUCT_NAME)
set(ZOLT_BUNDLE_ARTEFACT "$<GENEX_EVAL:$<TARGET_PROPERTY:ZOLT_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(ZOLT_PROGRAM_ARTEFACT "$<GENEX_EVAL:$<TARGET_PROPERTY:ZOLT_Standalone,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(ZOLT_VST3_INSTALL_DIR lib/vst3)

# Copying a directory over an older one keeps files the new build no longer has: the installed bundle goes first
# (only when there is a built one to take its place).
install(CODE "
    set(zolt_installed_bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZOLT_VST3_INSTALL_DIR}/${ZOLT_PRODUCT_NAME}.vst3\")
    if(IS_DIRECTORY \"${ZOLT_BUNDLE_ARTEFACT}\" AND (EXISTS \"\${zolt_installed_bundle}\" OR IS_SYMLINK \"\${zolt_installed_bundle}\"))
        message(STATUS \"Removing: \${zolt_installed_bundle}\")
        file(REMOVE_RECURSE \"\${zolt_installed_bundle}\")
    endif()")
install(DIRECTORY "${ZOLT_BUNDLE_ARTEFACT}" DESTINATION ${ZOLT_VST3_INSTALL_DIR} USE_SOURCE_PERMISSIONS)
install(PROGRAMS "${ZOLT_PROGRAM_ARTEFACT}" DESTINATION bin)
