# The programs start on any x86 processor with SSE2. The native SIMD, graphics and codec test
# programs run again on emulated processors without AVX2 (SandyBridge), without AVX (Nehalem)
# and without SSE4.1 (core2duo): the emulator stops a program at the first instruction its
# processor lacks, so a run shows that nothing above the processor's level executes, before main
# included, and the tests check that each processor gets its level and that every level up to it
# composites as the portable reference does.
if(WIN32 OR SEALSUITE_SANITIZE OR SEALSUITE_FUZZ OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  return()
endif()

find_program(SEALSUITE_QEMU_X86_64 qemu-x86_64)
if(NOT SEALSUITE_QEMU_X86_64)
  # A missing emulator fails a test, never skips the runs: tools/setup installs qemu-user.
  add_test(NAME cpu_emulation_missing
           COMMAND sh -c "echo 'qemu-x86_64 not found: tools/setup installs qemu-user' >&2; exit 1")
  return()
endif()

# Processor, its level (QXHAL_GetCpuLevel) and its kernel set (QXHAL_KernelIsa).
set(sealsuite_emulated_cpus
    "SandyBridge|9|2"  # AVX and AES, no AVX2: the SSE4.1 kernels, the compositors in use
    "Nehalem|7|2"      # SSE4.2, no AVX: the SSE4.1 kernels, the compositors in use
    "core2duo|5|1")    # SSSE3, no SSE4.1: the SSE2 kernels, the graphics engine's own rows

# Program and the cases it runs under emulation (all of them where that is quick). The SIMD cases
# run every vector level the processor has; the portable level, built without an instruction-set
# flag, is left to the native run. The codec cases start the codec module manager, convert colours
# and decode and encode images.
set(sealsuite_emulated_programs
    "qx_simd_tests|*-*/Portable"
    "qx_graphics_composite_tests|*"
    "qx_graphics_tests|*"
    "qx_codec_tests|CodecModuleManager.*:CmykToSrgb.*:IccModule.*:PngDecoderTest.*:Formats/PngEncodeTest.*")

foreach(cpu_entry IN LISTS sealsuite_emulated_cpus)
  string(REPLACE "|" ";" cpu_fields "${cpu_entry}")
  list(GET cpu_fields 0 cpu)
  list(GET cpu_fields 1 level)
  list(GET cpu_fields 2 isa)
  foreach(program_entry IN LISTS sealsuite_emulated_programs)
    string(REPLACE "|" ";" program_fields "${program_entry}")
    list(GET program_fields 0 program)
    list(GET program_fields 1 filter)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "cpu_emulation: no test program ${program}")
    endif()
    get_target_property(program_dir ${program} BINARY_DIR)
    set(name cpu_${cpu}_${program})
    add_test(NAME ${name}
             COMMAND ${SEALSUITE_QEMU_X86_64} -cpu ${cpu} $<TARGET_FILE:${program}>
                     --gtest_filter=${filter}
             WORKING_DIRECTORY ${program_dir})
    # A filter that matches nothing any more would pass unnoticed.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "SEALSUITE_EMULATED_CPU_LEVEL=${level};SEALSUITE_EMULATED_KERNEL_ISA=${isa}"
      FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests"
      LABELS cpu-emulation
      TIMEOUT 900)
  endforeach()
endforeach()
