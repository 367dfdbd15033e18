# The WebView2 SDK (WebView2.h and the x64 WebView2Loader.dll) for the Windows build, restored from
# its NuGet package at configure time with the .NET SDK's ordinary client, pinned to one version and
# checked against the package's recorded SHA-512. Nothing of it is kept in the source tree.
#
# Sets WVS_WEBVIEW2_FOUND, and when found WVS_WEBVIEW2_INCLUDE_DIRS, WVS_WEBVIEW2_LOADER (the DLL
# shipped beside the program) and WVS_WEBVIEW2_TARGET_VERSION (the runtime version the header was
# made for). Without the SDK the build still succeeds: the program then has no engine binding and
# runs only its missing-runtime path, and configure says so.

set(WVS_WEBVIEW2_VERSION 1.0.2903.40)
set(WVS_WEBVIEW2_SHA512
    a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693)
option(NORVALIS_WEBVIEW2 "Restore the WebView2 SDK and build the engine binding" ON)
set(NORVALIS_WEBVIEW2_PACKAGES "${CMAKE_BINARY_DIR}/webview2/packages" CACHE PATH
    "Folder the WebView2 package is restored into (or already lies in)")

set(WVS_WEBVIEW2_FOUND OFF)
set(_wv2_package "${NORVALIS_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${WVS_WEBVIEW2_VERSION}")
set(_wv2_nupkg "${_wv2_package}/microsoft.web.webview2.${WVS_WEBVIEW2_VERSION}.nupkg")

function(_wvs_webview2_restore result)
  find_program(WVS_DOTNET dotnet)
  if(NOT WVS_DOTNET)
    set(${result} "the .NET SDK (dotnet) is not installed" PARENT_SCOPE)
    return()
  endif()
  message(STATUS "Restoring the WebView2 SDK ${WVS_WEBVIEW2_VERSION} with ${WVS_DOTNET}")
  # The restore's own bookkeeping goes to the build folder, not beside the project file.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            "${WVS_DOTNET}" restore "${PROJECT_SOURCE_DIR}/tools/webview2/webview2_sdk.csproj"
            --packages "${NORVALIS_WEBVIEW2_PACKAGES}"
            "-p:WebView2Version=${WVS_WEBVIEW2_VERSION}"
            "-p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/webview2/obj/"
            -nologo
    RESULT_VARIABLE code
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out
    TIMEOUT 300)
  if(NOT code EQUAL 0)
    string(REGEX REPLACE "\n+$" "" out "${out}")
    set(${result} "dotnet restore failed (${code}):\n${out}" PARENT_SCOPE)
    return()
  endif()
  set(${result} "" PARENT_SCOPE)
endfunction()

if(NORVALIS_WEBVIEW2)
  set(_wv2_problem "")
  if(NOT EXISTS "${_wv2_nupkg}")
    _wvs_webview2_restore(_wv2_problem)
  endif()
  if(NOT _wv2_problem AND NOT EXISTS "${_wv2_nupkg}")
    set(_wv2_problem "the restore left no package at ${_wv2_package}")
  endif()
  if(NOT _wv2_problem)
    file(SHA512 "${_wv2_nupkg}" _wv2_sha512)
    if(NOT _wv2_sha512 STREQUAL WVS_WEBVIEW2_SHA512)
      set(_wv2_problem "the package's SHA-512 is ${_wv2_sha512}, not the pinned ${WVS_WEBVIEW2_SHA512}")
    endif()
  endif()
  set(_wv2_include "${_wv2_package}/build/native/include")
  set(_wv2_loader "${_wv2_package}/build/native/x64/WebView2Loader.dll")
  if(NOT _wv2_problem AND NOT (EXISTS "${_wv2_include}/WebView2.h" AND EXISTS "${_wv2_loader}"))
    set(_wv2_problem "the package has no build/native/include/WebView2.h or x64 WebView2Loader.dll")
  endif()
  if(NOT _wv2_problem)
    # The runtime version the header was made for, as the SDK's own options helper states it.
    file(STRINGS "${_wv2_include}/WebView2EnvironmentOptions.h" _wv2_target
         REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" WVS_WEBVIEW2_TARGET_VERSION "${_wv2_target}")
    if(NOT WVS_WEBVIEW2_TARGET_VERSION)
      set(_wv2_problem "the target runtime version is not stated in WebView2EnvironmentOptions.h")
    endif()
  endif()

  if(_wv2_problem)
    set(_wv2_status "NO WebView2 engine binding (the SDK ${WVS_WEBVIEW2_VERSION} could not be restored: see the configure output); the program runs only its missing-runtime path")
    message(WARNING "WebView2 SDK ${WVS_WEBVIEW2_VERSION} not available: ${_wv2_problem}\n"
                    "This Windows build has NO WebView2 engine binding: Norvalis.exe runs only its "
                    "missing-runtime path. Reconfigure with the NuGet registry reachable to build the binding.")
  else()
    set(WVS_WEBVIEW2_FOUND ON)
    # The header asks for "EventToken.h"; MinGW-w64 ships it in lower case, which matters here.
    set(_wv2_shim "${CMAKE_BINARY_DIR}/webview2/include")
    file(WRITE "${_wv2_shim}/EventToken.h.new" "#pragma once\n#include <eventtoken.h>\n")
    file(COPY_FILE "${_wv2_shim}/EventToken.h.new" "${_wv2_shim}/EventToken.h" ONLY_IF_DIFFERENT)
    set(WVS_WEBVIEW2_INCLUDE_DIRS "${_wv2_include}" "${_wv2_shim}")
    set(WVS_WEBVIEW2_LOADER "${_wv2_loader}")
    message(STATUS "WebView2 SDK ${WVS_WEBVIEW2_VERSION} (runtime ${WVS_WEBVIEW2_TARGET_VERSION}): ${_wv2_package}")
    set(_wv2_status "WebView2 engine binding built against SDK ${WVS_WEBVIEW2_VERSION}; WebView2Loader.dll ships beside the program")
  endif()
else()
  set(_wv2_status "NO WebView2 engine binding (NORVALIS_WEBVIEW2=OFF); the program runs only its missing-runtime path")
  message(WARNING "NORVALIS_WEBVIEW2 is OFF: this Windows build has NO WebView2 engine binding; "
                  "Norvalis.exe runs only its missing-runtime path.")
endif()

# One line for scripts/build-windows to repeat after the build, where it is not lost in the output.
file(WRITE "${CMAKE_BINARY_DIR}/webview2/status.txt" "${_wv2_status}\n")
