# Installs the way Linux desktops expect: the program in bin/ with its manual
# page, its menu entry and icon in share/, the plug-ins where hosts look
# (lib/lv2, lib/vst3) with their presets where hosts list them, the state
# presets in share/orvantel/presets. cpack turns the same into a .deb that
# Debian's lintian accepts.
include(GNUInstallDirs)

set(orvantelArtefacts "${CMAKE_BINARY_DIR}/Orvantel_artefacts/$<CONFIG>")

# Debian wants manual pages and changelogs compressed reproducibly (gzip -9n).
set(linuxDocs ${CMAKE_BINARY_DIR}/linux-docs)
set(gzipped)
foreach(doc IN ITEMS orvantel.1 orvantel-render.1 orvantel-play.1 orvantel-sequences.1 changelog)
    add_custom_command(OUTPUT ${linuxDocs}/${doc}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${linuxDocs}
        COMMAND sh -c [[gzip -9nc "$1" > "$2"]] sh ${PROJECT_SOURCE_DIR}/packaging/linux/${doc} ${linuxDocs}/${doc}.gz
        DEPENDS packaging/linux/${doc}
        VERBATIM)
    list(APPEND gzipped ${linuxDocs}/${doc}.gz)
endforeach()
add_custom_target(linux_docs ALL DEPENDS ${gzipped})

install(PROGRAMS "$<TARGET_FILE:Orvantel_Standalone>" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME orvantel)
install(TARGETS orvantel-render orvantel-play orvantel-sequences RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Run by the programs to speak, not by people.
install(TARGETS orvantel-speak RUNTIME DESTINATION lib/orvantel)
install(FILES ${linuxDocs}/orvantel.1.gz ${linuxDocs}/orvantel-render.1.gz ${linuxDocs}/orvantel-play.1.gz ${linuxDocs}/orvantel-sequences.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY packaging/sequences/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvantel/sequences)
install(FILES packaging/linux/orvantel.desktop packaging/linux/orvantel-sequences.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/orvantel.svg packaging/linux/orvantel-sequences.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY "${orvantelArtefacts}/LV2/Orvantel.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${orvantelArtefacts}/LV2/Orvantel-presets.lv2" DESTINATION lib/lv2)
install(DIRECTORY "${orvantelArtefacts}/VST3/Orvantel.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${ORVANTEL_VST3_PRESETS}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vst3/presets/Teskel Studios/Orvantel" OPTIONAL)
install(DIRECTORY "${CMAKE_BINARY_DIR}/presets/" DESTINATION ${CMAKE_INSTALL_DATADIR}/orvantel/presets)
install(FILES packaging/linux/copyright ${linuxDocs}/changelog.gz docs/sbg-files.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvantel)

# The program and the plug-ins are installed as files, not targets, so no
# install rule strips them: strip them here (debug symbols stay in the build).
install(CODE [[
    file(GLOB_RECURSE binaries
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/orvantel"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/orvantel-render"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/orvantel-play"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/orvantel-sequences"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/Orvantel.lv2/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/Orvantel.vst3/*.so")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot strip ${binary}")
        endif()
    endforeach()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvantel)
set(CPACK_PACKAGE_VENDOR "Teskel Studios")
set(CPACK_PACKAGE_CONTACT "Teskel Studios <orvantel@teskelstudios.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Binaural beat effect for live stereo audio")
# Debian's description lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Adds a binaural beat to live stereo audio: a lower sine on the left,
a higher one on the right, centred on a carrier and apart by the beat
frequency. A standalone program for JACK and ALSA, VST3 and LV2 plug-ins
with five brainwave-band presets, orvantel-render, which renders timed
sequences (sleep, focus, wake-up and more) to WAV, FLAC, Ogg, Opus or MP3,
orvantel-play, which plays them live through JACK or ALSA, and
orvantel-sequences, a window to see, play, edit and export them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://teskelstudios.com/orvantel")
# The program opens its audio, font and windowing libraries at run time, which
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, libjack-jackd2-0 | libjack0, libfontconfig1, libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
