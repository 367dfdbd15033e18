# Windows build: packages taken from the build machine, the program file's link settings and
# resources, and the installer.

enable_language(RC)

# Header-only packages: the build machine's copy serves, but its include folder must not shadow the
# cross compiler's system headers, so only the package's own folder is copied into the build.
if(CMAKE_CROSSCOMPILING)
  find_path(WVS_HOST_NLOHMANN_JSON nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT WVS_HOST_NLOHMANN_JSON)
    message(FATAL_ERROR "nlohmann/json.hpp not found on the build machine (Debian: nlohmann-json3-dev)")
  endif()
  file(COPY "${WVS_HOST_NLOHMANN_JSON}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/host-headers")
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/host-headers")
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()

# The WebView2 SDK (header and loader), restored from NuGet; without it the build goes on unbound.
include("${CMAKE_CURRENT_LIST_DIR}/webview2.cmake")

# Puts WebView2Loader.dll beside a program of the build folder, which loads it from there at run time.
function(norvalis_ship_webview2_loader target)
  if(WVS_WEBVIEW2_FOUND)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${WVS_WEBVIEW2_LOADER}" "$<TARGET_FILE_DIR:${target}>/"
      VERBATIM)
  endif()
endfunction()

# The program file: GUI subsystem (no console) yet entered through the C runtime's console-style
# start-up, which calls main; 1 MiB stack reserved and 4 KiB committed; the system's protections
# asked for by name (ASLR with high entropy and relocations, no execution of data, aware of remote
# desktop sessions), so that a toolchain whose defaults differ cannot drop them; its resources.
function(norvalis_windows_program target output_name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output_name}" WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE
    "LINKER:--subsystem,windows"
    "LINKER:--entry,mainCRTStartup"
    "SHELL:-Xlinker --stack -Xlinker 1048576,4096"
    "LINKER:--dynamicbase"
    "LINKER:--high-entropy-va"
    "LINKER:--nxcompat"
    "LINKER:--tsaware"
    # Symbols go to a map beside the program (the checks read the entry point from it), not into it.
    "LINKER:-Map=$<TARGET_FILE_DIR:${target}>/${output_name}.map"
    "$<$<CONFIG:Release,MinSizeRel>:LINKER:--strip-all>")
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/assets/norvalis.rc")
  set_property(SOURCE "${PROJECT_SOURCE_DIR}/assets/norvalis.rc" APPEND PROPERTY OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/icons/icon.ico" "${PROJECT_SOURCE_DIR}/assets/norvalis.manifest")
  set_property(SOURCE "${PROJECT_SOURCE_DIR}/assets/norvalis.rc" APPEND PROPERTY INCLUDE_DIRECTORIES
    "${PROJECT_SOURCE_DIR}/icons" "${PROJECT_SOURCE_DIR}/assets")
  norvalis_ship_webview2_loader(${target})
endfunction()

# The installers: NSIS through CPack, per user (never elevated), with a Start-menu shortcut; and an MSI
# for every user of the machine.
function(norvalis_windows_installer target)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  if(WVS_WEBVIEW2_FOUND)
    install(FILES "${WVS_WEBVIEW2_LOADER}" DESTINATION .)
  endif()
  set(CPACK_GENERATOR NSIS PARENT_SCOPE)
  set(CPACK_PACKAGE_NAME "Norvalis" PARENT_SCOPE)
  set(CPACK_PACKAGE_VENDOR "norvalisco" PARENT_SCOPE)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}" PARENT_SCOPE)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Norvalis" PARENT_SCOPE)
  set(CPACK_PACKAGE_FILE_NAME "Norvalis-${PROJECT_VERSION}-setup" PARENT_SCOPE)
  set(CPACK_NSIS_PROGRAM_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico" PARENT_SCOPE)
  # The application identifier (the definition's): the ID the program sets for its process and the
  # shortcut carries, the name of its single-instance lock and of its data folders.
  set(CPACK_NORVALIS_IDENTIFIER "com.norvalisco.desktop" PARENT_SCOPE)
  # Our own installer script replaces CPack's stock one, which asks for elevation.
  set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/assets/installer" PARENT_SCOPE)

  # Authenticode with the builder's certificate, if the environment names one (see the tool): the
  # staged program before the installer packs it, then (from the installer script) the uninstaller
  # and the installer.
  set(sign "${PROJECT_SOURCE_DIR}/tools/sign_windows_file.sh")
  set(CPACK_NORVALIS_SIGN_TOOL "${sign}" PARENT_SCOPE)
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/sign_staged_program.cmake" PARENT_SCOPE)

  # The MSI for every user of a machine (msitools' wixl), from the files the installer carries,
  # staged by the same install rules. Always made afresh: whether it is signed depends on the
  # environment, which the build cannot see.
  set(stage "${PROJECT_BINARY_DIR}/msi-stage")
  set(msi "${PROJECT_BINARY_DIR}/Norvalis-${PROJECT_VERSION}.msi")
  add_custom_target(msi
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
    COMMAND "${CMAKE_COMMAND}" --install "${PROJECT_BINARY_DIR}" --prefix "${stage}"
    COMMAND "${sign}" "${stage}/Norvalis.exe" Norvalis
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/make_msi.py" --stage "${stage}"
            --version "${PROJECT_VERSION}" --icon "${PROJECT_SOURCE_DIR}/icons/icon.ico" --output "${msi}"
    COMMAND "${sign}" "${msi}" "Norvalis ${PROJECT_VERSION}"
    DEPENDS ${target}
    COMMENT "Making ${msi}"
    VERBATIM)
endfunction()
