# Installs the way Linux desktops expect: the program in bin/, its menu entry
# and icon in share/, the plug-ins where hosts look (lib/lv2, lib/vst3), the
# presets in share/orvantel/presets. cpack turns the same into a .deb.
include(GNUInstallDirs)

set(orvantelArtefacts "${CMAKE_BINARY_DIR}/Orvantel_artefacts/$<CONFIG>")

install(PROGRAMS "$<TARGET_FILE:Orvantel_Standalone>" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME orvantel)
install(FILES packaging/linux/orvantel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/orvantel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY "${orvantelArtefacts}/LV2/Orvantel.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${orvantelArtefacts}/VST3/Orvantel.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${CMAKE_BINARY_DIR}/presets/" DESTINATION ${CMAKE_INSTALL_DATADIR}/orvantel/presets)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvantel RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvantel)
set(CPACK_PACKAGE_VENDOR "Teskel Studios")
set(CPACK_PACKAGE_CONTACT "Teskel Studios <orvantel@teskelstudios.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Binaural beat effect for live stereo audio")
set(CPACK_PACKAGE_DESCRIPTION "Adds a binaural beat to live stereo audio: a lower sine on the left, a higher one on the right, centred on a carrier. Standalone program with JACK and ALSA, and VST3 and LV2 plug-ins.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://teskelstudios.com/orvantel")
# The program opens its audio, font and windowing libraries at run time, which
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjack-jackd2-0 | libjack0, libfontconfig1, libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
