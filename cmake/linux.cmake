# Linux desktop integration and the Debian package: the program, its desktop entry, its icon in the
# hicolor theme and its AppStream metadata, installed by the rules that CPack packs.

include(GNUInstallDirs)

# The definition's application identifier. The window's class, the desktop entry, the icon and the
# metadata are all named by it, which is how docks and software centres tie them together.
set(NORVALIS_APP_ID "com.norvalisco.desktop")
set(NORVALIS_PACKAGE_CONTACT "norvalisco <packages@norvalisco.example>" CACHE STRING
    "Maintainer field of the Debian package")

function(norvalis_linux_install target)
  set(linux "${PROJECT_SOURCE_DIR}/assets/linux")
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${linux}/${NORVALIS_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

  set(metainfo "${CMAKE_CURRENT_BINARY_DIR}/${NORVALIS_APP_ID}.metainfo.xml")
  configure_file("${linux}/${NORVALIS_APP_ID}.metainfo.xml.in" "${metainfo}" @ONLY)
  install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

  set(hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
  set(sizes 32 128 256)
  set(images 32x32.png 128x128.png 128x128@2x.png)
  foreach(size image IN ZIP_LISTS sizes images)
    install(FILES "${PROJECT_SOURCE_DIR}/icons/${image}" DESTINATION "${hicolor}/${size}x${size}/apps"
            RENAME "${NORVALIS_APP_ID}.png")
  endforeach()
  install(FILES "${PROJECT_SOURCE_DIR}/icons/icon.svg" DESTINATION "${hicolor}/scalable/apps"
          RENAME "${NORVALIS_APP_ID}.svg")
endfunction()

# The Debian package. Its dependencies are the shared libraries the program links, found by
# dpkg-shlibdeps (WebKitGTK, GTK, Brotli ...); nothing of theirs is bundled. The icon cache and the
# desktop database are refreshed by the triggers of the packages that own them, so the package needs
# no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvalis)
set(CPACK_PACKAGE_VENDOR norvalisco)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${NORVALIS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A desktop window for the hosted application")
set(CPACK_PACKAGE_DESCRIPTION
    "Norvalis opens the hosted application in a window of its own, on its sign-in\npage. The sign-in is kept in a per-user profile, so it survives a restart, and\nlinks to other sites open in the default browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking needs a Hunspell dictionary; any one already installed will do, English otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The RPM, for Fedora, RHEL and openSUSE, from the same install rules. Its library requirements are
# the sonames and symbol versions rpmbuild reads from the program (libwebkit2gtk-4.1.so.0()(64bit)
# and so on), as those distributions' own packages depend on libraries: Fedora's webkit2gtk4.1,
# gtk3 and libbrotli provide them, and so do openSUSE's packages of the same libraries. Fedora's
# packages that own the icon theme and the desktop database refresh them by file triggers, so this
# package needs no scriptlets either; the folders those packages own are not claimed.
list(APPEND CPACK_GENERATOR RPM)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
# The desktop entry starts `norvalis` from the search path: the package is not relocatable.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_COMPRESSION_TYPE xz)
# The packager; the files exactly as CPack stripped them for the Debian package (rpmbuild's own
# post-processing would strip the program once more) and no build-id links, since no debug
# information is shipped to look them up in; spell checking needs a Hunspell dictionary, English in
# Fedora's name or in openSUSE's.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define __os_install_post %{nil}"
  "%define _build_id_links none"
  "Packager: ${NORVALIS_PACKAGE_CONTACT}"
  "Recommends: (hunspell-en-US or myspell-en_US)")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/metainfo /usr/share/icons /usr/share/icons/hicolor)
foreach(size 32x32 128x128 256x256 scalable)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
       /usr/share/icons/hicolor/${size} /usr/share/icons/hicolor/${size}/apps)
endforeach()
