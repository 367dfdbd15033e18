# The fuzz configuration: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
# Only the platform-free pieces are built (shell core, the definition data); no toolkit or engine.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "NORVALIS_FUZZ needs clang with libFuzzer (CMAKE_CXX_COMPILER=clang++-16)")
endif()
# libstdc++ 12 offers <expected> only when __cpp_concepts >= 202002L, its stand-in for
# conditionally trivial special members. Clang has those from 16 on but reports the older value
# until 19; clang 14 and 15 lack them, and their libc++ has no <expected> at all.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "NORVALIS_FUZZ needs clang 16 or later for std::expected with libstdc++")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()

# Every library is instrumented for coverage; only the targets link the fuzzer's main.
set(NORVALIS_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${NORVALIS_SANITIZERS} -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=${NORVALIS_SANITIZERS})
